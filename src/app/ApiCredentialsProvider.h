#pragma once

#include "speech/AsrCredentials.h"

class OrluneAPIClient;

// Credentials from the product server: GET /api/v1/asr/credentials through OrluneAPIClient
// (retry on 500 and the sign-in token are the client's). Errors are passed on as the client
// describes them.
class ApiCredentialsProvider : public AsrCredentialsProvider {
public:
    // nullptr: OrluneAPIClient::shared() at each fetch.
    explicit ApiCredentialsProvider(OrluneAPIClient* client = nullptr) : m_client(client) {}
    void fetch(QObject* context, Completion done) override;

private:
    OrluneAPIClient* m_client;
};
