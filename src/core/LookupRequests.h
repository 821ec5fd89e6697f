#pragma once

#include <QString>

namespace core {

// The look-up URLs of the triage window: the job's server base, used unchanged, followed by
// the path and query. Every value is form-encoded; the fixed pieces and the base are not.
QString cepLookupUrl(const QString& base, const QString& cep);
QString sendersLookupUrl(const QString& base, const QString& account);
QString contractsLookupUrl(const QString& base, const QString& account);
QString cardsLookupUrl(const QString& base, const QString& account, const QString& contractId,
                       const QString& contractNumber);
QString servicesLookupUrl(const QString& base, const QString& account, const QString& cardId);
QString recipientsLookupUrl(const QString& base, const QString& account, const QString& name);

// The contract number of a contract entry: the text before its first "-", trimmed; empty when
// the entry has no "-".
QString contractNumber(const QString& entryText);

// Limits of one look-up request.
struct LookupLimits {
    int idleTimeoutMs = 90000;          // each wait on the server
    // The answer line of a big account (tens of thousands of services or recipients) stays far
    // below this; the cap bounds what a broken or hostile server can make us hold.
    qint64 maxBodyBytes = 16 * 1024 * 1024;
};

// One GET of a look-up URL: the answer line, or the empty text when no answer arrived (no
// connection, time-out, broken answer, a URL without a host). The status is not examined.
// Only http and https are requested (a URL without a scheme is http); any other scheme is a
// failed request.
QString lookupGet(const QString& url, const LookupLimits& limits = {});

}  // namespace core
