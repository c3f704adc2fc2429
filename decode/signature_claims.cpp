#include "decode/signature_claims.h"

namespace gw {

bool SignatureClaims::Claim(const SignatureRecord& record) {
    if (store_ == nullptr) return true;
    claimed_.push_back(record);  // first, so that a claim is never lost to a failed push
    if (store_->Claim(record) == 0) return true;
    claimed_.pop_back();
    return false;
}

void SignatureClaims::CommitAll() {
    for (const SignatureRecord& record : claimed_) store_->Commit(record);
    claimed_.clear();
}

void SignatureClaims::ReleaseAll() {
    for (const SignatureRecord& record : claimed_) store_->Release(record);
    claimed_.clear();
}

}  // namespace gw
