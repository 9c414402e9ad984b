// The DOS error codes that the PC's services return, and the run-time's own I/O
// results for text files, in one table for every service.
#pragma once

namespace lectern::dos {

constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kBadFormat = 11;
constexpr int kInvalidData = 13;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kGeneralFailure = 31;
constexpr int kFileExists = 80;
// The run-time's I/O results beyond DOS's own codes.
constexpr int kDiskFull = 101;  // disk write error
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

}  // namespace lectern::dos
