// The description text reader on its own: every kind of value, the tree,
// and errors that name the right line.
#include <QtTest>

#include "vcl/dfm_parser.h"

using vcl::dfm::Object;
using vcl::dfm::Parse;
using Kind = vcl::dfm::Value::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

// One property line inside a minimal object.
Object ParseOne(const QByteArray& line) {
  return Parse(("object a: TX\n  " + line + "\nend\n").toStdString());
}

}  // namespace

class TestDfmParser : public QObject {
  Q_OBJECT
 private slots:
  void values_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qlonglong>("integer");
    QTest::addColumn<QString>("text");  // string or identifier; set members joined by '|'

    QTest::newRow("integer") << QByteArray("Left = 267") << "Left" << Kind::Integer << 267LL << "";
    QTest::newRow("negative, dotted name") << QByteArray("Font.Height = -11") << "Font.Height" << Kind::Integer
                                           << -11LL << "";
    QTest::newRow("hexadecimal") << QByteArray("Color = $00FF8000") << "Color" << Kind::Integer << 0xFF8000LL << "";
    QTest::newRow("identifier") << QByteArray("Enabled = False") << "Enabled" << Kind::Identifier << 0LL << "False";
    QTest::newRow("UTF-8 string") << QByteArray("Caption = '&Iniciar c\xc3\xa1mara'") << "Caption" << Kind::String
                                  << 0LL << QString::fromUtf8("&Iniciar c\xc3\xa1mara");
    QTest::newRow("empty string") << QByteArray("Caption = ''") << "Caption" << Kind::String << 0LL << "";
    QTest::newRow("doubled quote") << QByteArray("Caption = 'It''s'") << "Caption" << Kind::String << 0LL << "It's";
    QTest::newRow("codes between runs") << QByteArray("Caption = 'a'#13#10'b'") << "Caption" << Kind::String << 0LL
                                        << "a\r\nb";
    QTest::newRow("code above ASCII") << QByteArray("Caption = #225'rbol'") << "Caption" << Kind::String << 0LL
                                      << QString::fromUtf8("\xc3\xa1rbol");
    QTest::newRow("hex code") << QByteArray("Caption = #$41") << "Caption" << Kind::String << 0LL << "A";
    QTest::newRow("surrogate pair") << QByteArray("Caption = #55357#56832") << "Caption" << Kind::String << 0LL
                                    << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("continued on next line") << QByteArray("Caption = 'uno ' +\n    'dos ' +\n 'tres'") << "Caption"
                                            << Kind::String << 0LL << "uno dos tres";
    QTest::newRow("set") << QByteArray("BorderIcons = [biSystemMenu, biMinimize]") << "BorderIcons" << Kind::Set
                         << 0LL << "biSystemMenu|biMinimize";
    QTest::newRow("empty set") << QByteArray("Font.Style = []") << "Font.Style" << Kind::Set << 0LL << "";
  }
  void values() {
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(qlonglong, integer);
    QFETCH(QString, text);
    const Object o = ParseOne(line);
    QCOMPARE(int(o.properties.size()), 1);
    const auto& p = o.properties[0];
    QCOMPARE(QString::fromStdString(p.name), name);
    QVERIFY2(p.value.kind == kind, qPrintable(QString("kind %1").arg(int(p.value.kind))));
    QCOMPARE(p.line, 2);
    switch (kind) {
      case Kind::Integer: QCOMPARE(qlonglong(p.value.integer), integer); break;
      case Kind::Set: {
        QStringList items;
        for (const auto& i : p.value.items) items << QString::fromStdString(i);
        QCOMPARE(items.join('|'), text);
        break;
      }
      default: QCOMPARE(QString::fromStdString(p.value.text), text);
    }
  }

  void tree() {
    const Object root = Parse(
        "object formA: TformA\n"
        "  Caption = 'x'\n"
        "  object b1: TButton\n"
        "    Left = 1\n"
        "  end\n"
        "\n"
        "  OBJECT d: TSaveDialog\n"
        "  END\n"
        "end\n");
    QCOMPARE(QString::fromStdString(root.name), "formA");
    QCOMPARE(QString::fromStdString(root.className), "TformA");
    QCOMPARE(int(root.properties.size()), 1);
    QCOMPARE(int(root.children.size()), 2);
    QCOMPARE(QString::fromStdString(root.children[0].className), "TButton");
    QCOMPARE(root.children[0].line, 3);
    QCOMPARE(root.children[0].properties[0].line, 4);
    QCOMPARE(QString::fromStdString(root.children[1].name), "d");
    QCOMPARE(root.children[1].line, 7);
  }

  void errors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("fragment");

    const QByteArray head = "object a: TX\n";
    QTest::newRow("string not closed") << head + "  Caption = 'abc\n  Left = 1\nend\n" << 2 << "not closed";
    QTest::newRow("no end") << head + "  Left = 1\n" << 3 << "has no 'end'";
    QTest::newRow("no value") << head + "  Left =\n  Top = 1\nend\n" << 2 << "has no value";
    QTest::newRow("two on a line") << head + "  Left = 1 Top = 2\nend\n" << 2 << "unexpected";
    QTest::newRow("no equals sign") << head + "  Left 1\nend\n" << 2 << "expected '='";
    QTest::newRow("fraction") << head + "  Left = 1.5\nend\n" << 2 << "whole numbers";
    QTest::newRow("half a pair") << head + "  Caption = #55357'x'\nend\n" << 2 << "half of a pair";
    QTest::newRow("code zero") << head + "  Caption = #0\nend\n" << 2 << "out of range";
    QTest::newRow("bad UTF-8") << head + "  Caption = '\xc3('\nend\n" << 2 << "UTF-8";
    QTest::newRow("list value") << head + "  Items.Strings = (\n    'a')\nend\n" << 2 << "not supported";
    QTest::newRow("set without comma") << head + "  Font.Style = [fsBold fsItalic]\nend\n" << 2 << "expected ','";
    QTest::newRow("plus without string") << head + "  Caption = 'a' +\n    Left\nend\n" << 3 << "after '+'";
    QTest::newRow("text after end") << head + "end\nobject b: TY\nend\n" << 3 << "after the final";
    QTest::newRow("inherited") << QByteArray("inherited a: TX\nend\n") << 1 << "not supported";
    QTest::newRow("no class") << QByteArray("object a\n  Left = 1\nend\n") << 2 << "expected ':'";
    QTest::newRow("stray character") << head + "  Left = 1\n  ?\nend\n" << 3 << "expected a property name";
    QTest::newRow("huge number") << head + "  Left = 99999999999999999999\nend\n" << 2 << "out of range";
    QTest::newRow("code sign at the very end") << head + "  Caption = #" << 2 << "no digits";
  }
  void errors() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, fragment);
    try {
      Parse(text.toStdString());
      QFAIL("no error");
    } catch (const vcl::dfm::Error& e) {
      QVERIFY2(e.line == line && QString(e.what()).contains(fragment),
               qPrintable(QString("line %1: %2").arg(e.line).arg(e.what())));
    }
  }
};

QTEST_APPLESS_MAIN(TestDfmParser)
#include "tst_dfm_parser.moc"
