// The kernel set's table: the generic kernels of this set's namespace behind the one interface
// of kernels.h. Included last (simd/generic/kernels_of_set.h), after the set's set.h has defined
// kName, kNeeds, kFastShuffle and kWideSteps, and with kWideSteps the Shuffle32 of its 32-byte
// steps (no include guard: see target.h).

// No kernel reaches past its data further than the buffers' padding.
static_assert(PaddingCheck<Bytes, ByteShuffle, WideShuffle>::ok);

const char* find_either(const char* from, const char* end, char a, char b) {
  return find_line_end(from, end, RuntimeLineEndBytes{a, b});
}

const char* each_line_end(const char* from, const char* end, char byte, char stop,
                          bool (*on_lf)(void* context, const char* lf), void* context) {
  LineEnds<RuntimeLineEndBytes> ends(from, end, {byte, stop});
  for (const char* lf; (lf = ends.next()) != nullptr;)
    if (!on_lf(context, lf)) return lf;
  return ends.stop();
}

void apply_shuffle(const ByteShuffle& shuffle, const char* in, char* out) {
  FixedShuffle<Shuffle16, 0>::apply(shuffle.begin(), shuffle.end(), in, out);
}

char* apply_shuffle_lines(const ByteShuffle& shuffle, const char* in, std::size_t stride,
                          char* out, std::size_t out_size, std::size_t lines) {
  return with_fixed_steps<Shuffle16, 4>(shuffle, [&](const auto& fixed) {
    return fixed.apply_lines(in, stride, out, out_size, lines);
  });
}

// The same for 32-byte steps, in the sets that take them.
template <bool kWide = kWideSteps, typename Wide = Shuffle32>
void apply_wide_shuffle(const WideShuffle& shuffle, const char* in, char* out) {
  if constexpr (kWide) FixedShuffle<Wide, 0>::apply(shuffle.begin(), shuffle.end(), in, out);
}

template <bool kWide = kWideSteps, typename Wide = Shuffle32>
char* apply_wide_shuffle_lines(const WideShuffle& shuffle, const char* in, std::size_t stride,
                               char* out, std::size_t out_size, std::size_t lines) {
  if constexpr (kWide) {
    return with_fixed_steps<Wide, 3>(shuffle, [&](const auto& fixed) {
      return fixed.apply_lines(in, stride, out, out_size, lines);
    });
  }
  return out;
}

extern const Kernels table;
const Kernels table = {
    .name = kName,
    .needs = kNeeds,
    .fast_shuffle = kFastShuffle,
    .wide_steps = kWideSteps,
    .find_line_end = find_either,
    .each_line_end = each_line_end,
    // The scans themselves, each compiled out of line here from its inlined body.
    .equal = Bytes::equal,
    .any_equal = Bytes::any_equal,
    .count_unless = Bytes::count_unless,
    .count_either = Bytes::count_either,
    .any_of = Bytes::any_of,
    .same_length_lines = same_length_lines,
    .apply_shuffle = apply_shuffle,
    .apply_wide_shuffle = kWideSteps ? &apply_wide_shuffle<> : nullptr,
    .apply_shuffle_lines = apply_shuffle_lines,
    .apply_wide_shuffle_lines = kWideSteps ? &apply_wide_shuffle_lines<> : nullptr,
};
