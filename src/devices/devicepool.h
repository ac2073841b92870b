#pragma once
// The process-wide pool for device tasks: stream starts and screen-cast reports.

class QThreadPool;

QThreadPool* devicePool();
