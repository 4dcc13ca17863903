// The main window: texts in both languages, layout and colours, the About
// box, and how the program ends.

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "generated/Version.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

struct LanguageCase {
  std::vector<Text> commandLine;
  const char* title;
  const char* file;
  const char* quit;
  const char* help;
  const char* about;
  const char* octave;
  const char* aboutCaption;
  const char* credit;
};

TEST_F(WindowTest, TextsInBothLanguages) {
  const std::vector<LanguageCase> cases = {
      {{u"velmora", u"/ENGLISH"},
       "KR-Velmora 1.0",
       "&File",
       "&Quit!",
       "&Help",
       "&About...",
       "Octave 4",
       "About KR-Velmora 1.0",
       "Velmora was created by the Velmora authors (" VELMORA_HOMEPAGE ")"},
      {{u"velmora", u"/swedish"},
       "Velmora 1.0",
       "&Arkiv",
       "&Avsluta!",
       "&Hj\u00e4lp",
       "&Om...",
       "Oktav 4",
       "Om Velmora 1.0",
       "Velmora skapades av Velmoras upphovspersoner (" VELMORA_HOMEPAGE ")"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.title);
    SetCommandLine(c.commandLine);
    Application.Title = u"Velmora 1.0";
    Open();
    EXPECT_EQ(form->windowTitle().toStdString(), c.title);
    EXPECT_EQ(ToUtf8(Application.Title), c.title);
    EXPECT_EQ(form->mnuMainFile->title().toStdString(), c.file);
    EXPECT_EQ(form->mnuMainFileQuit->text().toStdString(), c.quit);
    EXPECT_EQ(form->mnuMainHelp->title().toStdString(), c.help);
    EXPECT_EQ(form->mnuMainHelpAbout->text().toStdString(), c.about);
    EXPECT_EQ(form->mnuMainFileQuit->shortcut().toString().toStdString(), "Ctrl+Q");
    EXPECT_EQ(form->mnuMainHelpAbout->shortcut().toString().toStdString(), "F1");
    EXPECT_EQ(OctaveText(), c.octave);
    EXPECT_EQ(InstrumentText(), "[0] Acoustic Grand Piano");

    // F1 opens the About box: information icon, one OK button, owned by the
    // main window.
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        owner = box->parentWidget();
        box->accept();
      }
    });
    QTest::keyClick(Window(), Qt::Key_F1);
    EXPECT_EQ(caption.toStdString(), c.aboutCaption);
    // Lines break only at spaces, never inside the web address, whatever
    // width the box takes; the joiners that see to it show nothing.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = lines.toNextBoundary(); at > 0 && at < text.size(); at = lines.toNextBoundary())
      EXPECT_EQ(text[at - 1], u' ') << "a line may break before \"" << text.mid(at).remove(QChar(0x2060)).toStdString()
                                    << "\"";
    EXPECT_EQ(QString(text).remove(QChar(0x2060)).toStdString(), c.credit);
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(owner, form.get());
    form.reset();
  }
}

TEST_F(WindowTest, FixedClientAreaWithKeysAndPanelsInPlace) {
  Open();
  EXPECT_EQ(form->ClientArea()->size(), QSize(273, 241));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(form->ClientArea()->mapTo(form.get(), QPoint(0, 0)).y(), form->menuBar()->height());
  EXPECT_EQ(form->PanelOctave->geometry(), QRect(24, 144, 225, 33));
  EXPECT_EQ(form->PanelInstrument->geometry(), QRect(24, 184, 225, 33));
  EXPECT_EQ(form->font().pixelSize(), 11);
  const std::array<TShapeWidget*, 12> shapes{form->ShapeC,  form->ShapeD,  form->ShapeE,  form->ShapeF,
                                             form->ShapeG,  form->ShapeA,  form->ShapeB,  form->ShapeCS,
                                             form->ShapeDS, form->ShapeFS, form->ShapeGS, form->ShapeAS};
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const TKeyLayout& k = kKeyLayouts[i];
    SCOPED_TRACE(std::string(k.Name));
    EXPECT_EQ(shapes[i]->geometry(), QRect(k.Left, k.Top, k.Width, k.Height));
    EXPECT_EQ(shapes[i]->Model().Tag(), k.Tag);
    EXPECT_EQ(shapes[i]->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(QApplication::focusWidget(), form.get());
}

TEST_F(WindowTest, KeysAreDrawnInTheirColours) {
  Open();
  auto pixel = [this](QPoint p) { return form->ClientArea()->grab().toImage().pixelColor(p); };
  const QPoint insideC(40, 110), edgeC(24, 110), insideCS(56, 60), edgeCS(48, 60);
  EXPECT_EQ(pixel(insideC), QColor(255, 255, 255));
  EXPECT_EQ(pixel(edgeC), QColor(0, 0, 0));
  EXPECT_EQ(pixel(insideCS), QColor(0, 0, 0));
  EXPECT_EQ(pixel(edgeCS), QColor(255, 255, 255));
  Press(Qt::Key_C);
  Press(Qt::Key_C, Qt::ShiftModifier);
  EXPECT_EQ(pixel(insideC), QColor(255, 255, 204));
  EXPECT_EQ(pixel(edgeC), QColor(0, 0, 0));
  EXPECT_EQ(pixel(insideCS), QColor(204, 204, 153));
  EXPECT_EQ(pixel(edgeCS), QColor(255, 255, 255));
  Release(Qt::Key_C);
  EXPECT_EQ(pixel(insideC), QColor(255, 255, 255));
}

TEST_F(WindowTest, CtrlQClosesAndStoresBothSettings) {
  std::ofstream(SettingsFile()) << "; kept\n[Other]\nx=1\n[Main]\nOctave=3\n";
  Create();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(OctaveText(), "Octave 3");
  Press(Qt::Key_PageDown);
  QTest::keyClick(Window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  form.reset();  // the end of the program
  EXPECT_EQ(ReadFile(SettingsFile()), "; kept\n[Other]\nx=1\n[Main]\nOctave=3\nInstrument=1\n");
}

TEST_F(WindowTest, QuitDuringASongLetsItFinishThenCloses) {
  Open();
  EXPECT_TRUE(RequestDuringASong([&] { form->mnuMainFileQuit->trigger(); }));
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48", "on 50", "off 50", "pc 0"}));
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace velmora::test
