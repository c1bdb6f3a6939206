#pragma once
// Test access to the password policy that CheckPasswordLength keeps for the process.

namespace sc {

// Forgets the cached PasswordLengthMin so that the next check reads the hive again.
void ResetPasswordPolicyCache();

}  // namespace sc
