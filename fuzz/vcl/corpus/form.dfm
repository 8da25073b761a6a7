object formMenuPrincipal: TformMenuPrincipal
  Left = 267
  Top = 113
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsSingle
  Caption = 'Brovelta'
  ClientHeight = 399
  ClientWidth = 379
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OnClose = FormClose
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object bIniciarCamara: TButton
    Left = 13
    Top = 8
    Width = 90
    Height = 25
    Hint = 'Inicia la cámara'
    Caption = '&Iniciar cámara'
    ParentShowHint = False
    ShowHint = True
    TabOrder = 1
    OnClick = bIniciarCamaraClick
  end
  object pImagen: TPanel
    Left = 12
    Top = 35
    Width = 353
    Height = 289
    BevelOuter = bvRaised
    BevelInner = bvNone
    BevelWidth = 1
    BorderStyle = bsNone
    Caption = ''
    TabOrder = 2
  end
  object StaticText1: TStaticText
    Left = 12
    Top = 362
    Width = 353
    Height = 26
    Alignment = taLeftJustify
    AutoSize = False
    BorderStyle = sbsNone
    Caption = 'Nota: para que esta aplicación funcione correctamente, es necesario tener instalado: Microsoft Video for Windows SDK (AVICAP32.DLL)'
    TabOrder = 3
  end
  object bGuardarImagen: TButton
    Left = 13
    Top = 327
    Width = 138
    Height = 25
    Hint = 'Guarda la imagen capturada en un fichero'
    Caption = '&Guardar imagen actual'
    Enabled = False
    ParentShowHint = False
    ShowHint = True
    TabOrder = 0
    OnClick = bGuardarImagenClick
  end
  object bGuardarVideo: TButton
    Left = 227
    Top = 327
    Width = 138
    Height = 25
    Hint = 'Guarda el video capturado'
    Caption = 'G&uardar video'
    Enabled = False
    ParentShowHint = False
    ShowHint = True
    TabOrder = 4
    OnClick = bGuardarVideoClick
  end
  object bDetener: TButton
    Left = 204
    Top = 8
    Width = 79
    Height = 25
    Caption = '&Detener'
    Enabled = False
    TabOrder = 5
    OnClick = bDetenerClick
  end
  object bCapturarFrame: TButton
    Left = 106
    Top = 8
    Width = 95
    Height = 25
    Hint = 'Captura el video actual durante 5 segundos'
    Caption = '&Capturar frame'
    Enabled = False
    TabOrder = 6
    OnClick = bCapturarFrameClick
  end
  object bCerrar: TButton
    Left = 325
    Top = 8
    Width = 40
    Height = 25
    Hint = 'Cierra esta aplicación'
    Cancel = True
    Caption = 'C&errar'
    ParentShowHint = False
    ShowHint = True
    TabOrder = 7
    OnClick = bCerrarClick
  end
  object dlGuardar: TSaveDialog
  end
end
