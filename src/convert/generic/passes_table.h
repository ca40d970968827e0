// The passes' table of a kernel set: the generic passes of this set's namespace behind the one
// interface of convert/passes.h. Included last (convert/generic/passes_of_set.h; no include
// guard: see simd/target.h).

extern const Passes table;
const Passes table = {.name = kName, .write_lines = write_lines, .write_line = write_line,
                      .append_line = append_line, .header_line = header_line};
