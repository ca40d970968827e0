// The records of a copybook's layout: each field decoded by the type that the copybook gives it
// (layout/field_type.h), a text field through the data's encoding as decoded lines are
// (convert/transcode.h), a number by the number decoders (convert/numbers.h), into the scratch
// text, from which the kernels write the fields as they write decoded ones.
#ifndef FLATCSV_CONVERT_TYPED_FIELDS_H_
#define FLATCSV_CONVERT_TYPED_FIELDS_H_

#include <cstddef>

#include "convert/plan.h"

namespace flat {

// Decodes the record text[0, size) by plan.field_types into state.scratch: its text, whose
// fields state.scratch.bounds gives (one for each column), or nullptr when the record cannot be
// converted (state.problem says why, and for a malformed number state.problem_detail what is wrong
// with its bytes). Each field is the part of the record that its column's bounds give: a record
// that ends before a field gives it empty; one that ends inside a number's bytes makes it
// malformed. A text field's byte that no character stands for, and a malformed number, are
// problems; with plan.options.replace the byte becomes U+FFFD (state.replaced counts it) and the
// number is written empty (state.emptied counts it). Allocates nothing once the scratch has grown
// to plan.typed_bytes.
const char* cut_typed(const Plan& plan, const char* text, std::size_t size, LineState& state);

}  // namespace flat

#endif  // FLATCSV_CONVERT_TYPED_FIELDS_H_
