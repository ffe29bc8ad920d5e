#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <optional>

// What the overlay shows of the skill that runs the dictation.
struct OverlaySkillInfo {
    QColor color;
    std::optional<QString> emoji;  // the skill's icon text; absent for plain polishing
    bool operator==(const OverlaySkillInfo& o) const { return color == o.color && emoji == o.emoji; }
};

// One phase of the recording overlay; "no phase" (std::nullopt) is the idle state.
struct OverlayPhase {
    enum class Kind { recording, processing, committing, loginRequired };
    enum class CommitType { textInput, memoSaved, memoSavedAndSynced };

    Kind kind = Kind::recording;
    OverlaySkillInfo skill;  // recording and processing
    CommitType commitType = CommitType::textInput;  // committing

    static OverlayPhase recording(const OverlaySkillInfo& info) { return {Kind::recording, info, {}}; }
    static OverlayPhase processing(const OverlaySkillInfo& info) { return {Kind::processing, info, {}}; }
    static OverlayPhase committing(CommitType type) { return {Kind::committing, {}, type}; }
    static OverlayPhase loginRequired() { return {Kind::loginRequired, {}, {}}; }

    // Structural: same case and equal payloads of that case.
    bool operator==(const OverlayPhase& o) const
    {
        if (kind != o.kind)
            return false;
        switch (kind) {
        case Kind::recording:
        case Kind::processing: return skill == o.skill;
        case Kind::committing: return commitType == o.commitType;
        case Kind::loginRequired: return true;
        }
        return true;
    }
};

Q_DECLARE_METATYPE(OverlayPhase)
Q_DECLARE_METATYPE(std::optional<OverlayPhase>)
