#include "skills/SkillRequestClient.h"

#include "skills/SkillDefaults_p.h"

namespace {
SkillRequestClient* g_override = nullptr;
}

SkillRequestClient& SkillRequestClient::standard()
{
    return g_override ? *g_override : SkillDefaults::requestClient();
}

void SkillRequestClient::setStandardOverride(SkillRequestClient* client)
{
    g_override = client;
}
