#pragma once
// How the status line shows a message.

enum class StatusKind : int {
    Error = -1,  ///< red, with a beep
    Normal = 0,  ///< black
    Notice = 1,  ///< blue
    Warning = 2, ///< red, with a beep
};

/// Errors and warnings are red and beep.
constexpr bool isAlarming(StatusKind kind) { return kind == StatusKind::Error || kind == StatusKind::Warning; }
