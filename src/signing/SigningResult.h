// The results that the signing functions share.
//
// 0 is success. 17 is the one failure code of the signed-file operations
// and of the EAD record: a path that is missing or names another file of
// the call, a file that cannot be read or written, a work file that cannot
// be made, a trailer that does not fit or is not found. The validation
// exports pass it on as their "no work files" answer.
#pragma once

inline constexpr int kSigningOk = 0;
inline constexpr int kSigningFailed = 17;
