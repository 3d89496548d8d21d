/*
 * Gives each kind of transport failure its user-facing text, which the constructor passes to the
 * base class.
 */
#include "Transport/TransportError.h"

namespace varnel {

TransportError::TransportError(Kind kind) : VarnelError(text(kind)), m_kind(kind) { }

std::string TransportError::text(Kind kind)
{
    switch (kind) {
    case Kind::connection:
        return "无法连接服务，请检查网络。";
    case Kind::tls:
        return "安全连接失败。";
    case Kind::timeout:
        return "请求超时。";
    case Kind::cancelled:
        return "操作已取消。";
    case Kind::invalidRequest:
        return "请求无效，已拒绝发送。";
    case Kind::invalidResponse:
        return "服务响应无效。";
    }
    // Reached only by a value outside the enumerators, since the switch lists them all.
    return "无法连接服务，请检查网络。";
}

} // namespace varnel
