#pragma once
// Result of the current step of a device's start/stop machine.

enum pSateChrid : int {
    StepNone = 0,
    StepInProgress = 1,
    StepFailed = 2,
    StepNoServerToken = 3,
    StepDone = 4,
};
