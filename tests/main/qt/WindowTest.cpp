// The main window: texts in both languages, layout and colours, the About
// box, and how the program ends.

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "generated/Version.h"
#include "support/KeyGeometry.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// One language's expected texts. Title is compared both with the window's title and with
// Application.Title, which the window may rewrite when it is created.
struct TLanguageCase {
  std::vector<Text> CommandLine;
  const char* Title;
  const char* File;
  const char* Quit;
  const char* Help;
  const char* About;
  const char* Octave;
  const char* AboutCaption;
  const char* Credit;
};

// Each pass builds a fresh window, because the command line and the title have to be in place
// before Open() creates it.
TEST_F(WindowTest, TextsInBothLanguages) {
  const std::vector<TLanguageCase> cases = {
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
  for (const TLanguageCase& c : cases) {
    SCOPED_TRACE(c.Title);
    SetCommandLine(c.CommandLine);
    // Set again for each case: after the English window the title reads "KR-Velmora 1.0", and the
    // Swedish case must start from the plain one.
    Application.Title = u"Velmora 1.0";
    Open();
    EXPECT_EQ(form_->windowTitle().toStdString(), c.Title);
    EXPECT_EQ(ToUtf8(Application.Title), c.Title);
    EXPECT_EQ(form_->mnuMainFile->title().toStdString(), c.File);
    EXPECT_EQ(form_->mnuMainFileQuit->text().toStdString(), c.Quit);
    EXPECT_EQ(form_->mnuMainHelp->title().toStdString(), c.Help);
    EXPECT_EQ(form_->mnuMainHelpAbout->text().toStdString(), c.About);
    EXPECT_EQ(form_->mnuMainFileQuit->shortcut().toString().toStdString(), "Ctrl+Q");
    EXPECT_EQ(form_->mnuMainHelpAbout->shortcut().toString().toStdString(), "F1");
    EXPECT_EQ(OctaveText(), c.Octave);
    EXPECT_EQ(InstrumentText(), "[0] Acoustic Grand Piano");

    // F1 opens the About box: information icon, one OK button, owned by the
    // main window.
    QString caption, text;
    // The start values differ from what is expected below, so a box that never appears fails the
    // checks.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
    int lineHeight = 0, textHeight = 0;
    // Queued before the key click, which does not return while the modal box is open. The timer
    // fires in the box's own event loop and copies what it needs there, and accept() ends that
    // loop so that the test can go on.
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        owner = box->parentWidget();
        // Qt's own object name for the label that holds the text. If it is not found, both heights
        // stay 0 and the assertion on lineHeight reports it.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
          lineHeight = label->fontMetrics().lineSpacing();
          textHeight = label->height();
        }
        box->accept();
      }
    });
    QTest::keyClick(Window(), Qt::Key_F1);
    EXPECT_EQ(caption.toStdString(), c.AboutCaption);
    // The credit is one line, whatever the width of the screen would let
    // the box wrap it at.
    ASSERT_GT(lineHeight, 0) << "no text label in the About box";
    // With a line spacing of 13, for example, a label up to 25 pixels high passes and one of 26
    // fails.
    EXPECT_LT(textHeight, 2 * lineHeight) << "the credit takes more than one line";
    EXPECT_EQ(text.toStdString(), c.Credit);
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(owner, form_.get());
    // Ends this window before the next Open(). Otherwise Create() would build the new window while
    // the old one still exists, since the assignment to form_ destroys the old one last.
    form_.reset();
  }
}

TEST_F(WindowTest, FixedClientAreaWithKeysAndPanelsInPlace) {
  Open();
  EXPECT_EQ(form_->ClientArea()->size(), QSize(273, 241));
  // Equal minimum and maximum sizes keep the user from resizing the window.
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  EXPECT_FALSE(form_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(form_->ClientArea()->mapTo(form_.get(), QPoint(0, 0)).y(), form_->menuBar()->height());
  EXPECT_EQ(form_->PanelOctave->geometry(), QRect(24, 144, 225, 33));
  EXPECT_EQ(form_->PanelInstrument->geometry(), QRect(24, 184, 225, 33));
  EXPECT_EQ(form_->font().pixelSize(), 11);
  // The order must be that of kDeclaredKeys, as the loop pairs the two by index: the white keys
  // from C to B, then the black ones.
  const std::array<TShapeWidget*, 12> shapes{form_->ShapeC,  form_->ShapeD,  form_->ShapeE,  form_->ShapeF,
                                             form_->ShapeG,  form_->ShapeA,  form_->ShapeB,  form_->ShapeCS,
                                             form_->ShapeDS, form_->ShapeFS, form_->ShapeGS, form_->ShapeAS};
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const TKeyGeometry& k = kDeclaredKeys[i];
    SCOPED_TRACE(std::string(k.Name));
    EXPECT_EQ(shapes[i]->Model().Name(), k.Name);
    EXPECT_EQ(shapes[i]->geometry(), QRect(k.Left, k.Top, k.Width, k.Height));
    EXPECT_EQ(shapes[i]->Model().Tag(), k.Tag);
    // A click on a key must not take the focus from the window, which handles the typed notes.
    EXPECT_EQ(shapes[i]->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(QApplication::focusWidget(), form_.get());
}

TEST_F(WindowTest, KeysAreDrawnInTheirColours) {
  Open();
  // Grabs the client area anew on each call, so a change of colour shows without running the event
  // loop first.
  auto pixel = [this](QPoint p) { return form_->ClientArea()->grab().toImage().pixelColor(p); };
  const QPoint insideC(40, 110), edgeC(24, 110), insideCS(56, 60), edgeCS(48, 60);
  EXPECT_EQ(pixel(insideC), QColor(255, 255, 255));
  EXPECT_EQ(pixel(edgeC), QColor(0, 0, 0));
  EXPECT_EQ(pixel(insideCS), QColor(0, 0, 0));
  EXPECT_EQ(pixel(edgeCS), QColor(255, 255, 255));
  Press(Qt::Key_C);
  // Shift+C is C#, a note of its own, so C stays lit beside it.
  Press(Qt::Key_C, Qt::ShiftModifier);
  EXPECT_EQ(pixel(insideC), QColor(255, 255, 204));
  EXPECT_EQ(pixel(edgeC), QColor(0, 0, 0));
  EXPECT_EQ(pixel(insideCS), QColor(204, 204, 153));
  // C is lit as well now, so its face would give 255, 255, 204 here; white can only be the outline
  // of C#.
  EXPECT_EQ(pixel(edgeCS), QColor(255, 255, 255));
  Release(Qt::Key_C);
  EXPECT_EQ(pixel(insideC), QColor(255, 255, 255));
}

// Uses Create() instead of Open(), which would delete the settings file prepared here.
TEST_F(WindowTest, CtrlQClosesAndStoresBothSettings) {
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the window reads it.
  std::ofstream(SettingsFile()) << "; kept\n[Other]\nx=1\n[Main]\nOctave=3\n";
  Create();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  EXPECT_EQ(OctaveText(), "Octave 3");
  // Moves the instrument from 0 to 1, the value expected in the file.
  Press(Qt::Key_PageDown);
  QTest::keyClick(Window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form_->isVisible());
  form_.reset();  // the end of the program
  // Octave keeps its place, Instrument is added at the end of [Main], and the comment and the
  // foreign section survive unchanged.
  EXPECT_EQ(ReadFile(SettingsFile()), "; kept\n[Other]\nx=1\n[Main]\nOctave=3\nInstrument=1\n");
}

TEST_F(WindowTest, QuitDuringASongLetsItFinishThenCloses) {
  Open();
  // True means that the window was still visible right after the quit request, so the closing was
  // put off.
  EXPECT_TRUE(RequestDuringASong([&] { form_->mnuMainFileQuit->trigger(); }));
  // Both notes of "c d" are complete although the request came at the first dispatch. The closed
  // window still exists in form_, which keeps output_ valid for this call.
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48", "on 50", "off 50", "pc 0"}));
  EXPECT_FALSE(form_->isVisible());
}

}  // namespace
}  // namespace velmora::test
