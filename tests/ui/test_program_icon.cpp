// The window icon: the program's picture rendered at build time in every size a window manager
// asks for, read back as the program builds its icon.
#include <gtest/gtest.h>

#include <QIcon>
#include <algorithm>
#include <QImage>
#include <QPixmap>

#include "ui/qt/window.h"

namespace {

TEST(ProgramIcon, EverySizeIsThereAndShowsThePicture) {
  const QIcon icon = ProgramIcon(PRBS_ICON_DIR);
  QList<int> sizes;
  for (const QSize& s : icon.availableSizes()) sizes.append(s.width());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, QList<int>({16, 32, 48, 64, 128}));
  for (const int size : {16, 48, 128}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // Transparent outside the rounded face, the dark blue face inside.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    const QRgb face = image.pixel(size / 2, size * 3 / 16);
    EXPECT_EQ(qAlpha(face), 255);
    EXPECT_GT(qBlue(face), qRed(face));
  }
}

TEST(ProgramIcon, AFolderWithoutTheFilesGivesNoIcon) {
  EXPECT_TRUE(ProgramIcon("/nonexistent-folder").isNull());
}

}  // namespace
