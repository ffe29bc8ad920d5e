#pragma once

#include "speech/AsrCredentials.h"

class OrluneAPIClient;

// GET /api/v1/asr/credentials; retries and the sign-in token are OrluneAPIClient's job.
class ApiCredentialsProvider : public AsrCredentialsProvider {
public:
    // nullptr: OrluneAPIClient::shared(), looked up at each fetch.
    explicit ApiCredentialsProvider(OrluneAPIClient* client = nullptr) : m_client(client) {}
    void fetch(QObject* context, Completion done) override;

private:
    OrluneAPIClient* m_client;
};
