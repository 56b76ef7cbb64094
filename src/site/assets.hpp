// The files that `servebin` hands out from memory: the landing page and the `landing`
// WebAssembly module, both compiled into the executable from src/site.
#pragma once

#include <cstdint>
#include <span>

namespace vmr::site {

// The product's landing page (HTML, UTF-8). Its footer holds the marker "@PROGRAM_ID@", which the
// server replaces with the program id before serving.
std::span<const uint8_t> landing_page();

// The compiled `landing` module (WebAssembly binary), served unchanged.
std::span<const uint8_t> landing_wasm();

}  // namespace vmr::site
