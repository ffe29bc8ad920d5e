// CPU cost of the cloud recogniser's audio path per second of audio: conversion from the
// microphone's format to 16 kHz mono 16-bit, framing with gzip every 0.2 s, and reading replies.
// Target: under 2 ms of CPU per second of audio.
//
// Usage: bench_speech [seconds-of-audio]   (default 120)
#include "speech/DoubaoProtocol.h"
#include "speech/Gzip.h"
#include "speech/PcmResampler.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace {
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Speech-like input: a few harmonics with a slow envelope and some noise.
QByteArray input(const QAudioFormat& f, int seconds)
{
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const qint64 frames = qint64(f.sampleRate()) * seconds;
    QByteArray out(frames * f.bytesPerFrame(), Qt::Uninitialized);
    float* p = reinterpret_cast<float*>(out.data());
    qint16* q = reinterpret_cast<qint16*>(out.data());
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / f.sampleRate();
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        const float x =
            float(env * (0.3 * std::sin(2 * M_PI * 180 * t) + 0.1 * std::sin(2 * M_PI * 720 * t))) + noise(rng);
        for (int c = 0; c < f.channelCount(); ++c) {
            if (f.sampleFormat() == QAudioFormat::Float)
                *p++ = x;
            else
                *q++ = qint16(x * 32767);
        }
    }
    return out;
}

void run(const char* name, const QAudioFormat& f, int seconds)
{
    const QByteArray in = input(f, seconds);
    const qsizetype buffer = qsizetype(4096) * f.bytesPerFrame();

    // Conversion, in the 4,096-frame buffers the device delivers.
    PcmResampler r(f);
    QByteArray pcm;
    // The service drains its buffer every 0.2 s, so it never grows: no reallocation in the figure.
    pcm.reserve(qsizetype(PcmResampler::kTargetRate) * 2 * (seconds + 1));
    double t0 = cpuMs();
    for (qsizetype pos = 0; pos < in.size(); pos += buffer)
        pcm += r.processToInt16(in.constData() + pos, qMin(buffer, in.size() - pos));
    pcm += r.flushToInt16();
    const double convert = cpuMs() - t0;

    // Framing with gzip, one frame per 0.2 s (6,400 bytes).
    const qsizetype chunk = 6400;
    qint64 wire = 0;
    t0 = cpuMs();
    for (qsizetype pos = 0; pos < pcm.size(); pos += chunk)
        wire += DoubaoProtocol::buildAudioPacket(pcm.mid(pos, chunk), pos + chunk >= pcm.size()).size();
    const double frame = cpuMs() - t0;

    // Reading replies: about five responses a second, each a gzip JSON frame.
    const QByteArray json = QJsonDocument(QJsonObject{{"result", QJsonObject{{"text", QString(40, QChar(0x4F60))}}}})
                                .toJson(QJsonDocument::Compact);
    QByteArray reply = QByteArray::fromHex("11910011");
    const QByteArray gz = Gzip::compress(json).value();
    const quint32 n = quint32(gz.size());
    reply.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n)).append(gz);
    t0 = cpuMs();
    for (int i = 0; i < seconds * 5; ++i)
        (void)DoubaoProtocol::parseResponse(reply);
    const double parse = cpuMs() - t0;

    const double total = convert + frame + parse;
    std::printf(
        "%-22s convert %.3f  frame+gzip %.3f  parse %.4f  total %.3f ms per s of audio  "
        "(%.1f%% of one core; wire %.1f kB/s; %s)\n",
        name, convert / seconds, frame / seconds, parse / seconds, total / seconds, total / seconds / 10.0,
        wire / 1024.0 / seconds, total / seconds < 2.0 ? "within target" : "ABOVE TARGET");
}
}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    QAudioFormat mono48;
    mono48.setSampleRate(48000);
    mono48.setChannelCount(1);
    mono48.setSampleFormat(QAudioFormat::Int16);
    QAudioFormat stereo44;
    stereo44.setSampleRate(44100);
    stereo44.setChannelCount(2);
    stereo44.setSampleFormat(QAudioFormat::Float);
    run("48 kHz mono int16", mono48, seconds);
    run("44.1 kHz stereo float", stereo44, seconds);
    return 0;
}
