// Lines that are not their own UTF-8: a line of a code page that holds a byte of 0x80 or above,
// every line of EBCDIC, and a line of UTF-8 with bytes above ASCII. Such a line is decoded into
// UTF-8 (or, UTF-8 cut by bytes, checked) before it is cut, and its fields are then written by
// the kernels from where the decoding says they lie. Lines of ASCII never come here: they are
// their own UTF-8 and take the ways of byte-copied lines.
#ifndef FLATCSV_CONVERT_TRANSCODE_H_
#define FLATCSV_CONVERT_TRANSCODE_H_

#include <cstddef>
#include <cstdint>

#include "convert/plan.h"
#include "status.h"

namespace flat {

// Makes the line text[0, size) ready to be cut, by plan.encoding:
// - a code page: every byte becomes its character's UTF-8, and the columns count characters
//   (which are its bytes);
// - UTF-8 counted in characters: the line is checked, and the columns count its code points;
// - UTF-8 counted in bytes: each field is checked, and one that a width cuts in the middle of a
//   character is a problem.
// A byte that no character stands for, in a field, is a problem, or with plan.replace becomes
// U+FFFD (state.replaced counts them); outside every field it does no harm. Returns the text
// whose fields state.scratch.bounds gives, one for each column (the line itself, or its decoded
// text in state.scratch, followed by padding), or nullptr when the line cannot be converted:
// state.problem then says why. Reads up to simd::kPadding bytes past the line.
const char* cut_transcoded(const Plan& plan, const char* text, std::size_t size,
                           LineState& state);

// The failure of the data's line `line` (counted from 1) for `problem`, in the words of a
// message: "column NAME (2): byte 0x81 at offset 17 is no character of cp1252".
Status line_problem_status(const Plan& plan, const LineProblem& problem, std::uint64_t line);

}  // namespace flat

#endif  // FLATCSV_CONVERT_TRANSCODE_H_
