#include "filebase/arealist.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendAreaRec, EmptyFilesBbsPathMeansTheDownloadDirectorysList) {
  const struct {
    std::string download;
    std::string filesbbs;
    std::string expected;
  } cases[] = {
      {"D:\\FILES\\UTIL\\", "", "D:\\FILES\\UTIL\\files.bbs"},
      {"D:\\FILES\\UTIL", "", "D:\\FILES\\UTIL\\files.bbs"},
      {"files/util/", "", "files/util/files.bbs"},
      {"files/util", "", "files/util/files.bbs"},
      {"", "", "files.bbs"},
      {"files/docs/", "lists/docs.bbs", "lists/docs.bbs"},
  };
  Liste<AreaRec>* areas = NewListe<AreaRec>();
  for (const auto& c : cases) {
    areas = AppendAreaRec(areas, "AREA", c.download, c.filesbbs, 7);
    EXPECT_EQ(areas->data->filesbbs, c.expected) << "download '" << c.download << "'";
    EXPECT_EQ(areas->data->download, c.download);
    EXPECT_EQ(areas->data->areanumber, 7);
  }
  FreeListe(areas);
}

}  // namespace
