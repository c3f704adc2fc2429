// The content signatures claimed by one output file while it is written. They become permanent
// (appended to the signature file) only when the file is complete, and are given back when it
// is not, so that a failed download can be tried again; while claimed, they stop a second
// download of the same content.
//
// Belongs to the worker thread that writes the file; the store it points to is shared.
#pragma once

#include <vector>

#include "dupes/signatures.h"

namespace gw {

class SignatureClaims {
  public:
    explicit SignatureClaims(SignatureStore* store) : store_(store) {}  // null: no test
    ~SignatureClaims() { ReleaseAll(); }
    SignatureClaims(const SignatureClaims&) = delete;
    SignatureClaims& operator=(const SignatureClaims&) = delete;

    // False when the signature is already known (or claimed by another download).
    bool Claim(const SignatureRecord& record);
    // The file is complete: its signatures are kept for good.
    void CommitAll();
    // The file is lost: its signatures are forgotten.
    void ReleaseAll();

  private:
    SignatureStore* const store_;
    std::vector<SignatureRecord> claimed_;
};

}  // namespace gw
