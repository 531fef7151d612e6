// One line each that the three libraries the engine links are usable.
#include <gtest/gtest.h>
#include <zip.h>
#include <QImage>
#include <vips/vips8>

#include <cstdlib>

TEST(LibrarySmoke, VipsMakesAnImage) {
    const vips::VImage img = vips::VImage::black(4, 3);
    EXPECT_EQ(img.width(), 4);
    EXPECT_EQ(img.height(), 3);
}

TEST(LibrarySmoke, LibzipOpensAnInMemoryArchive) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    ASSERT_NE(src, nullptr);
    // ZIP_TRUNCATE ignores existing content, so the zero-byte buffer is not parsed as an archive.
    // On success the archive takes ownership of the source.
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    // Frees the archive and its source without writing anything, so src needs no release of its
    // own.
    zip_discard(za);
    zip_error_fini(&err);
}

TEST(LibrarySmoke, QtGuiMakesAnImage) {
    QImage img(2, 2, QImage::Format_RGB888);
    img.fill(Qt::white);
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
}
