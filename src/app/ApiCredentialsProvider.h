#pragma once

#include "speech/AsrCredentials.h"

class OrluneAPIClient;

// GET /api/v1/asr/credentials; retries and the sign-in token are OrluneAPIClient's job.
class ApiCredentialsProvider : public AsrCredentialsProvider {
public:
    // `client` outlives this.
    explicit ApiCredentialsProvider(OrluneAPIClient& client) : m_client(client) {}
    void fetch(QObject* context, Completion done) override;

private:
    OrluneAPIClient& m_client;
};
