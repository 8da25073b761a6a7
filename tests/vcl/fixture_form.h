// A stand-in for the program's main window: the same published names as the
// real unit, loaded from the real description file, with handlers that only
// record that they ran (and run whatever a test hands them).
#pragma once

#include <QFile>
#include <QtTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vcl/vcl.h"
#include "vcl/vcl_resources.h"
#include "vcl/vcl_testing.h"

namespace fixture {

struct Report {
  std::string title, message;
};

class TformMenuPrincipal : public TForm {
 public:
  TButton* bGuardarImagen;
  TSaveDialog* dlGuardar;
  TButton* bIniciarCamara;
  TPanel* pImagen;
  TStaticText* StaticText1;
  TButton* bGuardarVideo;
  TButton* bDetener;
  TButton* bCapturarFrame;
  TButton* bCerrar;

  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> effects;  // run after recording
  TCloseAction closeAction = caHide;                      // what FormClose answers

  explicit TformMenuPrincipal(TComponent* Owner) : TForm(Owner) {}

  void Ran(const char* name) {
    calls.push_back(name);
    auto it = effects.find(name);
    if (it != effects.end()) it->second();
  }
  int Count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }

  void FormCreate(TObject*) { Ran("FormCreate"); }
  void bGuardarImagenClick(TObject*) { Ran("bGuardarImagenClick"); }
  void bIniciarCamaraClick(TObject*) { Ran("bIniciarCamaraClick"); }
  void bGuardarVideoClick(TObject*) { Ran("bGuardarVideoClick"); }
  void bDetenerClick(TObject*) { Ran("bDetenerClick"); }
  void bCapturarFrameClick(TObject*) { Ran("bCapturarFrameClick"); }
  void FormClose(TObject*, TCloseAction& Action) {
    Ran("FormClose");
    Action = closeAction;
  }
  void bCerrarClick(TObject*) {
    Ran("bCerrarClick");
    Close();
  }

  static const TPublishedTable& Published() {
    typedef TformMenuPrincipal T;
    static const TPublishedTable table = TPublish<T>()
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
    return table;
  }
};

// The program's own description file, as its build registers it.
inline const std::string& ProgramDescription() {
  static const std::string text = [] {
    QFile f(QStringLiteral(BROVELTA_PROGRAM_DFM));
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", BROVELTA_PROGRAM_DFM);
    return f.readAll().toStdString();
  }();
  return text;
}

// Registers `text` as the description of TformMenuPrincipal. The registry
// keeps the pointer, so every text registered stays alive.
inline void RegisterDescription(const std::string& text) {
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(text));
  vcl::RegisterFormDescription("TformMenuPrincipal", kept.back()->c_str());
}

// One application with the program's window, reports collected instead of
// shown. Destroyed at the end of each test, with its forms.
struct Session {
  std::vector<Report> reports;
  std::unique_ptr<TApplication> app;
  TformMenuPrincipal* form = nullptr;

  explicit Session(const std::string& description = ProgramDescription()) {
    vcl::testing::SetExceptionReport(
        [this](const std::string& t, const std::string& m) { reports.push_back({t, m}); });
    RegisterDescription(description);
    app = std::make_unique<TApplication>();
    app->Initialize();
    app->Title = "Brovelta";
  }
  ~Session() {
    app.reset();
    vcl::testing::SetExceptionReport(nullptr);
  }
  TformMenuPrincipal* Create() {
    app->CreateForm(__classid(TformMenuPrincipal), &form);
    return form;
  }
  // Shown and active, as Run leaves it, without entering the loop.
  bool ShowActive() {
    form->Show();
    QWidget* w = form->Widget();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
  }
};

}  // namespace fixture
