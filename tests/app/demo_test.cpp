// The built-in sample artwork: folders, file replacement, density and the drawn shapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vips/vips8>

#include "app/demo_artwork.h"
#include "workflow_test_support.h"

namespace fs = std::filesystem;

namespace {

using workflow_test::TempDir;

// Binary mode keeps the bytes as they are on disk, with no newline translation. A file that cannot
// be opened reads as an empty string, so the tests also check the size.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pixel of the picture and the RGB colour expected there; `what` names the spot in a failure
// message.
struct Probe {
    const char* what;
    int x;
    int y;
    int r, g, b;
};

}  // namespace

TEST(DemoArtwork, CreatesFoldersAndWritesA300DpiRgbJpegWithTheShapesInOrder) {
    TempDir tmp;
    const fs::path target = tmp.path() / "a" / "b" / "Botanical_Arch_Sample.jpg";
    EXPECT_EQ(_generate_demo_artwork(target), target);
    ASSERT_TRUE(fs::is_regular_file(target));

    const vips::VImage decoded = vips::VImage::new_from_file(target.c_str());
    EXPECT_EQ(decoded.width(), 5400);
    EXPECT_EQ(decoded.height(), 7200);
    EXPECT_EQ(decoded.bands(), 3);
    // libvips gives the resolution in pixels per millimetre, so 300 dpi is stored as about 11.81
    // and comes back as 300 after multiplying by 25.4.
    EXPECT_NEAR(decoded.xres() * 25.4, 300.0, 0.01);
    EXPECT_NEAR(decoded.yres() * 25.4, 300.0, 0.01);

    // The density is carried by the JFIF header: units 1 (dots per inch), 300 x 300.
    const std::string bytes = read_bytes(target);
    // Stops the test before the fixed offsets below, the highest of which is 17, could run past a
    // short file.
    ASSERT_GT(bytes.size(), 20U);
    // The identifier follows two bytes each of start marker, segment marker and segment length.
    // The explicit length 5 keeps the closing NUL in the comparison.
    EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(static_cast<unsigned char>(bytes[13]), 1);
    // The density is big-endian: 300 is stored as the bytes 1 and 44, and 1 * 256 + 44 = 300. The
    // cast stops a byte above 127 from turning negative.
    EXPECT_EQ((static_cast<unsigned char>(bytes[14]) << 8) | static_cast<unsigned char>(bytes[15]),
              300);
    EXPECT_EQ((static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]),
              300);

    // Each probe sits well inside one shape, so a wrong box, colour or drawing order
    // shows up as the wrong colour; JPEG coding moves flat colours by a few levels.
    const std::vector<Probe> probes = {
        {"top left", 0, 0, 247, 243, 235},
        {"border band", 214, 3600, 215, 206, 192},
        {"inside the border", 400, 3600, 247, 243, 235},
        {"outer arch top", 2700, 900, 212, 163, 115},
        {"outer arch body", 900, 5000, 212, 163, 115},
        {"disc centre", 2700, 2220, 23, 117, 93},
        {"inner arch body", 1500, 5000, 38, 70, 83},
        {"inner arch top", 1600, 4000, 38, 70, 83},
        {"middle stem", 2700, 6000, 247, 243, 235},
        {"left leaf of the middle stem", 2546, 3630, 233, 196, 106},
        {"right leaf of the last stem", 3453, 5055, 233, 196, 106},
        {"below the arch", 2700, 6500, 247, 243, 235},
    };
    for (const Probe& probe : probes) {
        const std::vector<double> c = decoded.getpoint(probe.x, probe.y);
        EXPECT_NEAR(c[0], probe.r, 4) << probe.what;
        EXPECT_NEAR(c[1], probe.g, 4) << probe.what;
        EXPECT_NEAR(c[2], probe.b, 4) << probe.what;
    }
}

TEST(DemoArtwork, ReplacesAnExistingFileWithTheSamePictureAndLeavesNoTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp.path() / "Botanical_Arch_Sample.jpg";
    {
        // The inner block closes this stream, so the text is on disk and the file is no longer
        // open when the generator replaces it.
        std::ofstream old(target, std::ios::binary);
        old << "not a picture";
    }
    _generate_demo_artwork(target);
    const std::string first = read_bytes(target);
    _generate_demo_artwork(target);
    const std::string second = read_bytes(target);
    EXPECT_GT(first.size(), 1000U);
    // Equal bytes, not just equal pixels: a time stamp or random value in the output would fail
    // here.
    EXPECT_EQ(first, second);
    // One directory entry means the target alone is left after two runs.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(DemoArtwork, AFolderThatCannotBeCreatedIsAnError) {
    TempDir tmp;
    const fs::path blocker = tmp.path() / "file";
    // The unnamed stream closes at the end of the statement, leaving a regular file where the
    // target path needs a folder.
    std::ofstream(blocker) << "x";
    EXPECT_ANY_THROW(_generate_demo_artwork(blocker / "demo" / "Botanical_Arch_Sample.jpg"));
}
