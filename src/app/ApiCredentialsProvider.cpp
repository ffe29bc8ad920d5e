#include "app/ApiCredentialsProvider.h"

#include "api/OrluneAPIClient.h"

void ApiCredentialsProvider::fetch(QObject* context, Completion done)
{
    OrluneAPIClient& client = m_client ? *m_client : OrluneAPIClient::shared();
    client.fetchASRCredentials(
        [done](const ApiResult<ASRCredentialsResponse>& result) {
            AsrCredentialsResult r;
            if (result.ok()) {
                r.ok = true;
                r.credentials = {result.value().app_id, result.value().access_token};
            } else {
                r.unauthorized = result.error().kind == OrluneError::Kind::unauthorized;
                r.errorDescription = result.error().localizedDescription();
            }
            done(r);
        },
        context);
}
