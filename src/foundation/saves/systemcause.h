#pragma once
// The causes the system gives for a failed file operation, as the user reads them: in Chinese, short enough to
// stand inside a sentence of a box.

#include <QString>

// The cause of the system's error number `error`; a number this list lacks is named by its number.
QString systemCause(int error);

// What the user can do about the cause `error` met in the installation folder (by an update, or the recovery of
// one), as a sentence of its own; empty when nothing is theirs to do.
QString installFolderAdvice(int error);
