#pragma once

class QThreadPool;

// The process-wide pool for the control messages that tiles send to their phones.
QThreadPool* sharedMessagePool();
