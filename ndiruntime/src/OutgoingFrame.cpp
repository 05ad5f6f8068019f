#include "OutgoingFrame.h"

#include "Scaler.h"

namespace ndirt {

OutgoingFrame::OutgoingFrame(const wire::MessageHeader &header, std::unique_ptr<uint8_t[]> data,
                             std::string metadata)
    : m_header(header), m_data(std::move(data)), m_metadata(std::move(metadata))
{
    m_header.metadataSize = uint32_t(m_metadata.size());
    m_full.header = wire::encodeHeader(m_header);
    m_full.data = m_data.get();
    m_full.dataSize = m_header.dataSize;
    m_full.metadata = reinterpret_cast<const uint8_t *>(m_metadata.data());
    m_full.metadataSize = m_metadata.size();
}

const OutgoingFrame::Wire &OutgoingFrame::proxy()
{
    if (m_header.type != wire::MessageType::Video)
        return m_full;
    std::call_once(m_proxyOnce, [this] {
        const auto &v = m_header.video;
        const auto g = Scaler::proxyGeometry(v.xres, v.yres, v.fourcc);
        if (g.factor == 1) {
            m_proxy = m_full;
            return;
        }
        const size_t bytes = size_t(g.lineStride) * size_t(g.height);
        m_proxyData = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        Scaler::downscale(m_data.get(), v.lineStride, v.fourcc, g, m_proxyData.get());
        wire::MessageHeader h = m_header;
        h.video.xres = g.width;
        h.video.yres = g.height;
        h.video.lineStride = g.lineStride;
        if (h.video.aspect <= 0.0f)
            h.video.aspect = float(v.xres) / float(v.yres);
        h.dataSize = uint32_t(bytes);
        m_proxy = m_full;
        m_proxy.header = wire::encodeHeader(h);
        m_proxy.data = m_proxyData.get();
        m_proxy.dataSize = bytes;
    });
    return m_proxy;
}

} // namespace ndirt
