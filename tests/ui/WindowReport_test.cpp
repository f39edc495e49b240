// The report that soptCompleted writes: its lines, the MB values, the locale's decimal
// separator and the caret.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "tests/ui/WindowTestSupport.h"
#include "ui/hvsavegameUnit1.h"

namespace {

using hv::TfrmHVSave;

// Puts chosen totals into the window's own sopt and calls its completion handler directly, so the
// report is tested without a run or any files. The handler fills mmoStatus before it returns, and
// the text is split into lines for the tests to compare. The text ends with a line break, so six
// report lines come back as seven items, the last one empty. The tests vary the sizes, the counts
// and the locale, which must be set before the call because the separator is part of the text.
QStringList ReportOf(TfrmHVSave& frm, int64_t original, int64_t final, int32_t total, int32_t replaced) {
  frm.sopt->OriginalSize = original;
  frm.sopt->FinalSize = final;
  frm.sopt->TotalFileCount = total;
  frm.sopt->DuplicatesReplaced = replaced;
  frm.soptCompleted(frm.sopt.get());
  return frm.mmoStatus->toPlainText().split('\n');
}

// The rows sit on both sides of the rounding edges: 131071 / 1048576 is 0.124999..., just under
// the half that 131072 hits. A value that rounds to zero shows no minus sign, as -1 does, and
// INT64_MAX lies so close below 2^43 MB that it shows as that whole number.
struct TMBRow {
  int64_t Bytes;
  const char* Shown;  // with "." as the separator
};

// bytes / 1,048,576 to two decimals, halves away from zero, no thousands separators.
const TMBRow kMB[] = {
    {0, "0.00"},
    {1, "0.00"},
    {-1, "0.00"},
    {10485760, "10.00"},
    {1572864, "1.50"},
    {-1572864, "-1.50"},
    {1048576, "1.00"},
    {-1048576, "-1.00"},
    {131072, "0.13"},     // 0.125: a half, away from zero
    {-131072, "-0.13"},
    {131071, "0.12"},
    {393216, "0.38"},     // 0.375
    {5242, "0.00"},       // 0.004999...
    {5243, "0.01"},       // 0.005000...
    {1073741824, "1024.00"},
    {1099511627776, "1048576.00"},
    {INT64_MAX, "8796093022208.00"},
    {INT64_MIN, "-8796093022208.00"},
};

TEST(WindowReport, MBValuesWithEitherSeparator) {
  TfrmHVSave frm;
  const std::pair<QLocale, QChar> locales[] = {{QLocale::c(), '.'}, {QLocale(QLocale::German, QLocale::Germany), ','}};
  for (const auto& [locale, separator] : locales) {
    frm.setLocale(locale);  // arrives as a locale change
    ASSERT_EQ(frm.DecimalSeparator(), separator.toLatin1());
    for (const TMBRow& row : kMB) {
      SCOPED_TRACE(row.Shown);
      const QString mb = QString::fromLatin1(row.Shown).replace('.', separator);
      // With a final size of 0 the saved size equals the original, so one expected string serves
      // both lines, and even INT64_MIN is subtracted without overflow.
      const QStringList lines = ReportOf(frm, row.Bytes, 0, 0, 0);
      ASSERT_EQ(lines.size(), 7);
      EXPECT_EQ(lines[0], "Original Size On Disk: " + mb + " MB.");
      EXPECT_EQ(lines[1], "Final Size On Disk: " + QString("0.00").replace('.', separator) + " MB.");
      EXPECT_EQ(lines[2], "Saved Size On Disk: " + mb + " MB.");
    }
  }
}

TEST(WindowReport, SixLinesInOrderThenAnEmptyLineAndTheCaretOnTheFirst) {
  TfrmHVSave frm;
  frm.show();
  // The top visible line checked below depends on a text box that has been laid out and shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
  // Old text that must be gone afterwards: if the report were appended, these lines would come
  // first in the result.
  frm.mmoStatus->setPlainText("an old report\nof two lines");
  // 3670016 bytes are 3.50 MB; less 1.00 MB that leaves 2.50 saved, and 7 files less 2 replaced
  // leaves 5 unique.
  const QStringList lines = ReportOf(frm, 3 * 1048576 + 524288, 1048576, 7, 2);
  EXPECT_EQ(lines, QStringList({"Original Size On Disk: 3.50 MB.", "Final Size On Disk: 1.00 MB.",
                                "Saved Size On Disk: 2.50 MB.", "Total Files Processed: 7",
                                "Duplicate Files Replaced: 2", "Unique Files: 5", ""}));
  EXPECT_EQ(frm.mmoStatus->textCursor().blockNumber(), 0);
  EXPECT_EQ(frm.mmoStatus->textCursor().positionInBlock(), 0);
  EXPECT_FALSE(frm.mmoStatus->textCursor().hasSelection());
  EXPECT_EQ(hvtest::TopVisibleLine(*frm.mmoStatus), 0);
  EXPECT_TRUE(frm.Button1->isEnabled());
  EXPECT_TRUE(frm.chkCompress->isEnabled());

  // Negative counts and a size that grew.
  EXPECT_EQ(ReportOf(frm, 1048576, 3145728, -3, 5),
            QStringList({"Original Size On Disk: 1.00 MB.", "Final Size On Disk: 3.00 MB.",
                         "Saved Size On Disk: -2.00 MB.", "Total Files Processed: -3",
                         "Duplicate Files Replaced: 5", "Unique Files: -8", ""}));
}

TEST(WindowReport, SeparatorIsReadAgainWhenTheLocaleChanges) {
  TfrmHVSave frm;
  EXPECT_EQ(frm.DecimalSeparator(), '.');  // the default locale of these tests is C
  // A change of the program's locale reaches the window as the system's announcement does.
  const std::pair<QLocale, char> rows[] = {
      {QLocale(QLocale::German, QLocale::Germany), ','},
      {QLocale(QLocale::English, QLocale::UnitedStates), '.'},
      {QLocale(QLocale::French, QLocale::France), ','},
      {QLocale(QLocale::Arabic, QLocale::SaudiArabia), '.'},  // its separator is not one byte
      {QLocale::c(), '.'},
  };
  // Up to the Arabic row each separator differs from the one before, so a value kept from the
  // previous locale would fail.
  for (const auto& [locale, separator] : rows) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    QEvent announcement(QEvent::LocaleChange);
    // setDefault alone sends no event, so the test sends it. sendEvent returns after delivery, so
    // the new separator can be checked at once.
    QCoreApplication::sendEvent(qApp, &announcement);
    EXPECT_EQ(frm.DecimalSeparator(), separator);
    EXPECT_EQ(ReportOf(frm, 1572864, 0, 0, 0).front(), QString("Original Size On Disk: 1") + QChar(separator) + "50 MB.");
  }
  // The default locale belongs to the whole process, and other tests here count on C. The loop
  // uses only EXPECT checks, so a failed row still gets here.
  QLocale::setDefault(QLocale::c());
}

}  // namespace
