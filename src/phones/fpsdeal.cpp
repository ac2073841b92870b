#include "fpsdeal.h"

#include "phonepanel.h"

#include <QtGlobal>

FpsDeal* FpsDeal::instance()
{
    static FpsDeal* const deal = new FpsDeal; // lives until the process ends, as the other services
    return deal;
}

int FpsDeal::budgetForLevel(int level)
{
    // Larger pictures cost more to scale and upload: the higher the level, the fewer per second.
    static constexpr int budgets[] = {480, 320, 160, 120};
    return budgets[qBound(0, level, 3)];
}

int FpsDeal::intervalFor(int budget, int visibleTiles)
{
    if (visibleTiles <= 0 || budget <= 0)
        return minIntervalMs;
    return qBound(minIntervalMs, 1000 * visibleTiles / budget, maxIntervalMs);
}

void FpsDeal::min_p_changed(int level)
{
    budget = budgetForLevel(level);
    recompute();
}

void FpsDeal::ViewItemsChanged()
{
    // A call not made by a wall keeps the count it had.
    if (auto* wall = qobject_cast<PhonePanel*>(sender()))
        visibleTiles = wall->getViewItemsCount();
    recompute();
}

void FpsDeal::recompute()
{
    interval = intervalFor(budget, visibleTiles);
}
