#pragma once
// The wall's frame budget: how many tile pictures per second the wall may draw in all, by the resolution
// level of the small pictures, and the render interval that keeps the visible tiles within it.

#include <QObject>

class FpsDeal : public QObject {
    Q_OBJECT
public:
    static constexpr int minIntervalMs = 16;
    static constexpr int maxIntervalMs = 1000;

    static FpsDeal* instance();

    // Pictures per second for all tiles together at a resolution level (0 to 3; others are clamped).
    static int budgetForLevel(int level);
    // The interval at which `visibleTiles` tiles stay within `budget` pictures per second.
    static int intervalFor(int budget, int visibleTiles);

    int frameBudget() const { return budget; }
    int renderIntervalMs() const { return interval; }

public slots:
    // The option value of "cBox_min_p_cloud".
    void min_p_changed(int level);
    // From a wall whose visible tiles changed: its count is read from the sender.
    void ViewItemsChanged();

private:
    FpsDeal() = default;
    void recompute();

    int budget = budgetForLevel(0);
    int visibleTiles = 0;
    int interval = minIntervalMs;
};
