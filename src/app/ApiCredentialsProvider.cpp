#include "app/ApiCredentialsProvider.h"

#include "api/OrluneAPIClient.h"

void ApiCredentialsProvider::fetch(QObject* context, Completion done)
{
    m_client.fetchASRCredentials(
        [done](const ApiResult<ASRCredentialsResponse>& result) {
            AsrCredentialsResult r;
            if (result.ok()) {
                r.ok = true;
                r.credentials = {result.value().app_id, result.value().access_token};
            } else {
                const OrluneError& e = result.error();
                // A locked keyring is no missing sign-in: its own words reach the user.
                r.unauthorized = e.kind == OrluneError::Kind::unauthorized && !e.isKeyringLocked();
                r.errorDescription = e.isKeyringLocked() ? e.message : e.localizedDescription();
            }
            if (done)
                done(r);
        },
        context);
}
