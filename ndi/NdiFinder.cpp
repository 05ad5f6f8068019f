#include "NdiFinder.h"

#include "NdiRuntime.h"
#include "NetworkScope.h"
#include "SourceOrder.h"


NdiFinder::NdiFinder(QObject *parent)
    : QObject(parent)
{
    ndi::initialize();
    m_loop.start("hlr-finder", [this] { run(); });
}

NdiFinder::~NdiFinder()
{
    m_loop.requestStop();
    m_loop.join();
}

ndi::FindInstance NdiFinder::createFinder(uint64_t &generation)
{
    generation = ndi::networkScopeGeneration();
    const ndi::NetworkScope scope = ndi::networkScope();
    ndi::FindSettings settings{};
    settings.show_local_sources = true;
    settings.p_groups = scope.groups.empty() ? nullptr : scope.groups.c_str();
    settings.p_extra_ips = scope.extraAddresses.empty() ? nullptr : scope.extraAddresses.c_str();
    return ndi::api().find_create_v2(&settings);
}

void NdiFinder::run()
{
    uint64_t generation = 0;
    ndi::FindInstance finder = createFinder(generation);
    if (!finder)
        return;

    const SourceOrder order;
    // What this thread last handed over: the same list again is not handed over.
    Listing handed;

    while (!m_loop.stopRequested()) {
        // Groups or addresses changed: the sources of the new scope from now on.
        if (ndi::networkScopeGeneration() != generation) {
            ndi::api().find_destroy(finder);
            finder = createFinder(generation);
            if (!finder)
                return;
        }
        ndi::api().find_wait_for_sources(finder, 500);
        uint32_t count = 0;
        const ndi::Source *list = ndi::api().find_get_current_sources(finder, &count);
        QStringList names;
        for (uint32_t i = 0; list && i < count; ++i) {
            if (list[i].p_ndi_name)
                names.append(QString::fromUtf8(list[i].p_ndi_name));
        }
        order.sort(names);
        Listing listing{names, {}};
        for (const QString &name : std::as_const(names)) {
            if (ndi::sourceUnreachable(finder, name.toUtf8().constData()).value_or(false))
                listing.unreachable.append(name);
        }
        if (listing == handed)
            continue;
        handed = listing;
        post(std::move(listing));
    }
    ndi::api().find_destroy(finder);
}

void NdiFinder::post(Listing list)
{
    bool wake = false;
    // A list not taken in time is let go here, outside the lock.
    Listing replaced;
    {
        std::lock_guard lock(m_postMutex);
        wake = !m_posted.has_value();
        if (m_posted)
            replaced = std::move(*m_posted);
        m_posted = std::move(list);
    }
    if (wake)
        m_waker.wake();
}

void NdiFinder::takeList()
{
    std::optional<Listing> list;
    {
        std::lock_guard lock(m_postMutex);
        list.swap(m_posted);
    }
    if (!list)
        return;
    const bool sources = list->sources != m_sources;
    const bool unreachable = list->unreachable != m_unreachable;
    m_sources = std::move(list->sources);
    m_unreachable = std::move(list->unreachable);
    if (sources)
        emit sourcesChanged();
    if (unreachable)
        emit unreachableChanged();
}
