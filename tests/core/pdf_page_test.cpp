// One-page PDF: page size from pixels and DPI, the image kept losslessly, a valid file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <vips/vips8>

#include "core/pdf_page.h"
#include "support/image_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder and judges the PDF by the poppler command line tools,
// not by the code that wrote it. pdfinfo and pdfimages must be installed, or run() reports a
// failure.
class PdfFiles : public ::testing::Test {
  protected:
    fs::path write(const vantoline_core::Bytes& bytes, const std::string& name) {
        const fs::path p = dir_ / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before an outside tool opens it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    // The value of one "Name:   value" line of pdfinfo's output.
    static std::string field(const std::string& info, const std::string& name) {
        const std::size_t at = info.find(name + ":");
        if (at == std::string::npos) {
            // A readable marker makes the comparison fail with a clear text, where substr with
            // npos would throw.
            return "<missing>";
        }
        // Skips the name, its colon and the padding, then takes the rest of the line: "Pages:
        // 1" gives "1".
        const std::size_t start = info.find_first_not_of(' ', at + name.size() + 1);
        return info.substr(start, info.find('\n', start) - start);
    }

    // Output of a poppler tool; fails the test when the tool reports an error.
    std::string run(const std::string& command) {
        const fs::path out = dir_ / "out.txt";
        // The quotes keep a path with spaces in one piece. Error output joins the same file, so
        // that a "Syntax Error" from the tool can be found in the returned text.
        const int rc = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value;
        // the test goes on with whatever text there is.
        EXPECT_EQ(rc, 0) << command << "\n" << text.str();
        return text.str();
    }

    // Must stay declared before dir_, which is initialised from it; members are set up in order of
    // declaration.
    const fixtures::TempDir tmp_;
    const fs::path& dir_ = tmp_.path();
};

// Sharp stripes and steps in every channel: lossy compression could not return them
// unchanged.
vips::VImage textured(int w, int h) {
    const vips::VImage xy = vips::VImage::xyz(w, h);
    const vips::VImage x = xy.extract_band(0);
    const vips::VImage y = xy.extract_band(1);
    // Neighbours in a row differ by 7 until the value wraps: x = 36, y = 0 gives 252, and x = 37
    // gives 259 - 256 = 3.
    const vips::VImage r = (x * 7 + y) % 256;
    const vips::VImage g = (y * 3) % 256;
    const vips::VImage b = (x ^ y) & 255;
    // copy_memory computes the pixels once, so that encoding and comparing read the same stored
    // buffer.
    return r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy_memory();
}

}  // namespace

// A point is 1/72 inch: 1800 / 150 * 72 = 864 and 1360 / 150 * 72 = 652.8.
TEST_F(PdfFiles, PageMeasuresPixelsOverDpiAndKeepsEveryPixel) {
    const vips::VImage img = textured(1800, 1360);
    const fs::path pdf = write(vantoline_core::encode_pdf_page(img, 150.0), "guide.pdf");

    const std::string info = run("pdfinfo '" + pdf.string() + "'");
    EXPECT_EQ(field(info, "Pages"), "1");
    EXPECT_EQ(field(info, "Page size"), "864 x 652.8 pts");
    EXPECT_EQ(info.find("Syntax Error"), std::string::npos) << info;

    const std::string list = run("pdfimages -list '" + pdf.string() + "'");
    // One 8-bit RGB image of the full pixel size.
    EXPECT_NE(list.find("1800  1360  rgb     3   8"), std::string::npos) << list;

    run("pdfimages -png '" + pdf.string() + "' '" + (dir_ / "img").string() + "'");
    // pdfimages adds a number to the prefix it was given, and the first image gets 000.
    const vips::VImage back = vips::VImage::new_from_file((dir_ / "img-000.png").c_str());
    ASSERT_EQ(back.width(), 1800);
    ASSERT_EQ(back.height(), 1360);
    // libvips widens the difference to a signed type, so negative differences survive until abs. A
    // maximum of 0 means that every band of every pixel matches.
    EXPECT_EQ((back - img).abs().max(), 0.0);
}

// At 72 DPI one pixel is one point. 2340 pixels at 150 DPI are 15.6 inches, or 1123.2 points, so
// page sizes are not rounded to whole points.
TEST_F(PdfFiles, PageSizesForOtherResolutions) {
    struct Case {
        int w, h;
        double dpi;
        std::string size;
    };
    const std::vector<Case> cases = {
        {2400, 3000, 300.0, "576 x 720 pts"},
        {1800, 2340, 150.0, "864 x 1123.2 pts"},
        {100, 50, 72.0, "100 x 50 pts"},
    };
    for (const Case& c : cases) {
        const vips::VImage img =
            vips::VImage::black(c.w, c.h, vips::VImage::option()->set("bands", 3));
        const fs::path pdf = write(vantoline_core::encode_pdf_page(img, c.dpi), "page.pdf");
        const std::string info = run("pdfinfo '" + pdf.string() + "'");
        EXPECT_EQ(field(info, "Page size"), c.size);
    }
}

TEST_F(PdfFiles, TransparencyPrintsAsWhitePaper) {
    // Left half opaque red, right half fully transparent.
    const vips::VImage xy = vips::VImage::xyz(40, 20);
    // Columns 0 to 19 get alpha 255 and the rest 0. The clear half holds the same red underneath,
    // so it would show if alpha were simply dropped.
    const vips::VImage alpha = (xy.extract_band(0) < 20).ifthenelse(255, 0);
    const vips::VImage rgba = vips::VImage::black(40, 20)
                                  .new_from_image(std::vector<double>{200, 30, 30})
                                  .bandjoin(alpha)
                                  .cast(VIPS_FORMAT_UCHAR);
    const fs::path pdf = write(vantoline_core::encode_pdf_page(rgba, 300.0), "alpha.pdf");
    run("pdfimages -png '" + pdf.string() + "' '" + (dir_ / "img").string() + "'");
    const vips::VImage back = vips::VImage::new_from_file((dir_ / "img-000.png").c_str());
    ASSERT_EQ(back.bands(), 3);
    EXPECT_EQ(back.getpoint(5, 5), (std::vector<double>{200, 30, 30}));
    EXPECT_EQ(back.getpoint(35, 5), (std::vector<double>{255, 255, 255}));
}

// NaN is listed because every ordered comparison with it is false: a check for dpi <= 0 alone
// would let it through.
TEST(PdfPage, RejectsResolutionsThatAreNotPositive) {
    const vips::VImage img = vips::VImage::black(10, 10, vips::VImage::option()->set("bands", 3));
    for (const double dpi : {0.0, -150.0, std::nan("")}) {
        EXPECT_THROW(vantoline_core::encode_pdf_page(img, dpi), std::runtime_error) << dpi;
    }
}
