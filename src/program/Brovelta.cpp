//---------------------------------------------------------------------------
#ifdef __BORLANDC__
#include <vcl.h>
#pragma hdrstop
USERES("Brovelta.res");
USEFORM("UnidadMenuPrincipal.cpp", formMenuPrincipal);
#else
#include "vcl.h"
#include "program/UnidadMenuPrincipal.h"
#endif
//---------------------------------------------------------------------------
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try
    {
        Application->Initialize();
        Application->Title = "Brovelta";
        Application->CreateForm(__classid(TformMenuPrincipal), &formMenuPrincipal);
        Application->Run();
    }
    catch (Exception &exception)
    {
        Application->ShowException(&exception);
    }
    return 0;
}
//---------------------------------------------------------------------------
