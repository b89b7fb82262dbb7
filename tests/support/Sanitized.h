// Whether the test runs under AddressSanitizer, which keeps freed memory in quarantine and
// adds its own: there memory figures are shown, not checked.
#pragma once

namespace qilfen::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace qilfen::test
