// One-page PDF documents of a raster image.
#pragma once

#include <vips/vips8>

#include "core/util.h"

namespace vantoline_core {

// A one-page PDF whose page measures the image's pixel size divided by `dpi`, in
// inches, with the image (converted to RGB) embedded losslessly. Throws
// std::runtime_error when the document cannot be written.
Bytes encode_pdf_page(const vips::VImage& image, double dpi);

}  // namespace vantoline_core
