// The Qt window's layout file against the layout facts the Win32 window and both window
// suites read: one number changed in either shows here.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

#include "engine/windowlayout.h"

namespace {

// Streams the Designer XML once, collecting each widget's rectangle under its name and the
// outermost widget's font, then compares the result with the constants in hv. The comparison runs
// both ways: each expected widget must be present with the same four numbers, and the total must
// match, so a widget added to the layout file alone fails too.
struct TLayoutFile {
  QMap<QString, hv::TPlace> Places;  // by widget name
  QString FontFamily;
  int FontPoints = 0;
};

// Reads each widget's geometry and the window's font from a Qt Designer file.
TLayoutFile ReadLayout(const QString& path) {
  TLayoutFile layout;
  QFile file(path);
  // ADD_FAILURE does not end the test, so the caller gets an empty layout and stops at its first
  // ASSERT_TRUE.
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return layout;
  }
  QXmlStreamReader xml(&file);
  // The widgets now open, outermost first. The last one owns the property being read, and a size
  // of 1 means the window itself, so a child's own font is ignored.
  QStringList widgets;
  QString property;
  hv::TPlace place{};
  while (!xml.atEnd()) {
    xml.readNext();
    const QStringView name = xml.name();
    if (xml.isStartElement()) {
      if (name == u"widget") widgets.push_back(xml.attributes().value("name").toString());
      else if (name == u"property") property = xml.attributes().value("name").toString();
      else if (property == "geometry" && name == u"x") place.Left = xml.readElementText().toInt();
      else if (property == "geometry" && name == u"y") place.Top = xml.readElementText().toInt();
      else if (property == "geometry" && name == u"width") place.Width = xml.readElementText().toInt();
      else if (property == "geometry" && name == u"height") place.Height = xml.readElementText().toInt();
      else if (property == "font" && widgets.size() == 1 && name == u"family") layout.FontFamily = xml.readElementText();
      else if (property == "font" && widgets.size() == 1 && name == u"pointsize")
        layout.FontPoints = xml.readElementText().toInt();
    } else if (xml.isEndElement()) {
      if (name == u"widget") widgets.pop_back();
      else if (name == u"property") {
        // Stored at the property's end, when x, y, width and height have been read.
        // readElementText consumes their end tags, so those never reach this branch.
        if (property == "geometry" && !widgets.isEmpty()) layout.Places[widgets.back()] = place;
        property.clear();
      }
    }
  }
  // atEnd() is also true after a parse error, so malformed XML ends the loop quietly and only this
  // check tells it from a complete file.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return layout;
}

TEST(WindowLayout, TheLayoutFileHoldsTheSharedLayoutFacts) {
  const TLayoutFile layout = ReadLayout(QStringLiteral(HV_LAYOUT_FILE));
  const struct {
    const char* Widget;
    hv::TPlace Place;
  } rows[] = {
      {"frmHVSave", hv::kWindowPlace},    {"Button1", hv::kButton1Place},     {"pbProgress", hv::kProgressPlace},
      {"mmoStatus", hv::kStatusPlace},    {"chkCompress", hv::kCompressPlace}, {"btnRestore", hv::kRestorePlace},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Widget);
    ASSERT_TRUE(layout.Places.contains(row.Widget));
    const hv::TPlace place = layout.Places.value(row.Widget);
    EXPECT_EQ(place.Left, row.Place.Left);
    EXPECT_EQ(place.Top, row.Place.Top);
    EXPECT_EQ(place.Width, row.Place.Width);
    EXPECT_EQ(place.Height, row.Place.Height);
  }
  // The loop found all six names, so a size of six leaves no room for another.
  EXPECT_EQ(layout.Places.size(), static_cast<qsizetype>(std::size(rows))) << "a widget the shared facts lack";
  EXPECT_EQ(layout.FontFamily.toStdString(), hv::kWindowFontName);
  EXPECT_EQ(layout.FontPoints, hv::kWindowFontPoints);
}

}  // namespace
