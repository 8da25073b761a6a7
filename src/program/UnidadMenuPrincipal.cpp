//---------------------------------------------------------------------------
#ifdef __BORLANDC__
#include <vcl.h>
#pragma hdrstop
#endif

#include "program/UnidadMenuPrincipal.h"
//---------------------------------------------------------------------------
#ifdef __BORLANDC__
#pragma package(smart_init)
#pragma resource "*.dfm"
#endif
TformMenuPrincipal *formMenuPrincipal;

// How many frames one click of "Capturar frame" grabs: at a camera's usual
// rate, a few seconds of live picture.
static const int FRAMES_POR_RAFAGA = 101;
//---------------------------------------------------------------------------
__fastcall TformMenuPrincipal::TformMenuPrincipal(TComponent* Owner)
    : TForm(Owner)
{
}
//---------------------------------------------------------------------------
#ifndef __BORLANDC__
const TPublishedTable& TformMenuPrincipal::Published()
{
    typedef TformMenuPrincipal T;
    static const TPublishedTable tabla = TPublish<T>()
        .Field("bGuardarImagen", &T::bGuardarImagen)
        .Field("dlGuardar", &T::dlGuardar)
        .Field("bIniciarCamara", &T::bIniciarCamara)
        .Field("pImagen", &T::pImagen)
        .Field("StaticText1", &T::StaticText1)
        .Field("bGuardarVideo", &T::bGuardarVideo)
        .Field("bDetener", &T::bDetener)
        .Field("bCapturarFrame", &T::bCapturarFrame)
        .Field("bCerrar", &T::bCerrar)
        .Method("FormCreate", &T::FormCreate)
        .Method("bGuardarImagenClick", &T::bGuardarImagenClick)
        .Method("bIniciarCamaraClick", &T::bIniciarCamaraClick)
        .Method("bGuardarVideoClick", &T::bGuardarVideoClick)
        .Method("bDetenerClick", &T::bDetenerClick)
        .Method("bCapturarFrameClick", &T::bCapturarFrameClick)
        .Method("FormClose", &T::FormClose)
        .Method("bCerrarClick", &T::bCerrarClick);
    return tabla;
}
#endif
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::FormCreate(TObject *Sender)
{
    hCaptura = 0;
    dlGuardar->Options = TOpenOptions() << ofHideReadOnly << ofNoChangeDir
                                        << ofPathMustExist;
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::bIniciarCamaraClick(TObject *Sender)
{
    // A window from an earlier start stays where it is; the stop has already
    // let go of its handle, so a new one is laid over the panel.
    hCaptura = capCreateCaptureWindowA("My Own Capture Window",
                                       WS_CHILD | WS_VISIBLE,
                                       pImagen->Left, pImagen->Top,
                                       pImagen->Width, pImagen->Height,
                                       formMenuPrincipal->Handle, 0);
    if (hCaptura != 0)
    {
        // A driver that does not connect is not fatal: the window says so
        // and the buttons still follow the started state.
        SendMessageA(hCaptura, WM_CAP_DRIVER_CONNECT, 0, 0);
        bIniciarCamara->Enabled = false;
        bDetener->Enabled = true;
        bCapturarFrame->Enabled = true;
        bGuardarImagen->Enabled = true;
        bGuardarVideo->Enabled = true;
    }
    else
    {
        bDetener->Enabled = false;
        bIniciarCamara->Enabled = true;
        bCapturarFrame->Enabled = false;
        bGuardarVideo->Enabled = false;
    }
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::bCapturarFrameClick(TObject *Sender)
{
    if (hCaptura == 0)
        return;
    for (int i = 0; i < FRAMES_POR_RAFAGA; i++)
        SendMessageA(hCaptura, WM_CAP_GRAB_FRAME, 0, 0);
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::bDetenerClick(TObject *Sender)
{
    if (hCaptura == 0)
        return;
    SendMessageA(hCaptura, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    hCaptura = 0;
    bDetener->Enabled = false;
    bCapturarFrame->Enabled = false;
    bGuardarImagen->Enabled = false;
    bGuardarVideo->Enabled = false;
    bIniciarCamara->Enabled = true;
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::bGuardarImagenClick(TObject *Sender)
{
    if (hCaptura == 0)
        return;
    dlGuardar->DefaultExt = "bmp";
    dlGuardar->Filter = "Fichero Bitmap (*.bmp)|*.bmp";
    if (!dlGuardar->Execute())
        return;
    // A picture that could not be written must not pass for a saved one.
    if (!SendMessageA(hCaptura, WM_CAP_FILE_SAVEDIBA, 0,
                      (LPARAM)dlGuardar->FileName.c_str()))
        MessageDlg("No se pudo guardar la imagen en «" + dlGuardar->FileName
                       + "».",
                   mtError, TMsgDlgButtons() << mbOK, 0);
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::bGuardarVideoClick(TObject *Sender)
{
    if (hCaptura == 0)
        return;
    dlGuardar->DefaultExt = "avi";
    dlGuardar->Filter = "Fichero AVI (*.avi)|*.avi";
    if (!dlGuardar->Execute())
        return;
    try
    {
        AnsiString fichero = dlGuardar->FileName;
        bool grabado =
            SendMessageA(hCaptura, WM_CAP_FILE_SET_CAPTURE_FILEA, 0,
                         (LPARAM)fichero.c_str())
            && SendMessageA(hCaptura, WM_CAP_SEQUENCE, 0, 0);
        // The file left by an interrupted recording plays up to where it
        // stopped; the user still has to know it is not all there.
        if (!grabado)
            MessageDlg("No se pudo grabar el video completo en «" + fichero
                           + "».",
                       mtError, TMsgDlgButtons() << mbOK, 0);
    }
    catch (...)
    {
        MessageDlg("Debe especificar un número de segundos válido.", mtError,
                   TMsgDlgButtons() << mbOK, 0);
    }
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::FormClose(TObject *Sender,
                                              TCloseAction &Action)
{
    bDetenerClick(this);
}
//---------------------------------------------------------------------------
void __fastcall TformMenuPrincipal::bCerrarClick(TObject *Sender)
{
    Close();
}
//---------------------------------------------------------------------------
