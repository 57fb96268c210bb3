#pragma once
// The Inter faces compiled into the program from the installed fonts-inter
// package (generated at build time by cmake/EmbedFile.cmake). A size of 0
// means the package was missing when the program was built.

#include <cstddef>

namespace zorvane::ui::embedded {

extern const unsigned char inter_medium[];
extern const std::size_t inter_medium_size;
extern const unsigned char inter_semibold[];
extern const std::size_t inter_semibold_size;
extern const unsigned char inter_bold[];
extern const std::size_t inter_bold_size;

}  // namespace zorvane::ui::embedded
