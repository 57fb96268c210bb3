#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "zorvane/core/secret_protector.h"

namespace zorvane::core {

// Linux keeps private keys in files only their owner can read; the built-in
// protector does exactly that.
std::unique_ptr<SecretProtector> makeSecretProtector() { return makeFileSecretProtector(); }

}  // namespace zorvane::core
