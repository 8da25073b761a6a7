//---------------------------------------------------------------------------
// Brovelta's main window: camera control and saving captures.
//---------------------------------------------------------------------------
#ifndef UnidadMenuPrincipalH
#define UnidadMenuPrincipalH
//---------------------------------------------------------------------------
#ifdef __BORLANDC__
#include <Classes.hpp>
#include <Controls.hpp>
#include <StdCtrls.hpp>
#include <Forms.hpp>
#include <ExtCtrls.hpp>
#include <Dialogs.hpp>
#include <vfw.h>
#else
#include "vcl.h"
#include "avicap.h"
#endif
//---------------------------------------------------------------------------
class TformMenuPrincipal : public TForm
{
__published:    // bound by name to the stored window description
    TButton *bGuardarImagen;
    TSaveDialog *dlGuardar;
    TButton *bIniciarCamara;
    TPanel *pImagen;
    TStaticText *StaticText1;
    TButton *bGuardarVideo;
    TButton *bDetener;
    TButton *bCapturarFrame;
    TButton *bCerrar;
    void __fastcall FormCreate(TObject *Sender);
    void __fastcall bGuardarImagenClick(TObject *Sender);
    void __fastcall bIniciarCamaraClick(TObject *Sender);
    void __fastcall bGuardarVideoClick(TObject *Sender);
    void __fastcall bDetenerClick(TObject *Sender);
    void __fastcall bCapturarFrameClick(TObject *Sender);
    void __fastcall FormClose(TObject *Sender, TCloseAction &Action);
    void __fastcall bCerrarClick(TObject *Sender);
private:
    HWND hCaptura;  // current capture window; 0 while the camera is stopped
public:
    __fastcall TformMenuPrincipal(TComponent* Owner);
#ifndef __BORLANDC__
    // Without a compiler that records published members, the unit lists
    // them itself so the stored description can be bound by name.
    static const TPublishedTable& Published();
#endif
};
//---------------------------------------------------------------------------
extern PACKAGE TformMenuPrincipal *formMenuPrincipal;
//---------------------------------------------------------------------------
#endif
