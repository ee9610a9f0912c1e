/*
 * Speaks the DAMAGE protocol directly and turns its wire events into Drawn records that come out
 * of XNextEvent. setUp() must succeed in finding the extension before watch() can send requests,
 * since it stores the opcode they need.
 */
#include "support/x11/x11_damage.h"

#include <X11/Xlibint.h>
#include <X11/extensions/damageproto.h>

namespace x11::damage {
namespace {

// Zero until setUp() finds the extension; watch() then refuses.
int g_majorOpcode = 0;

Bool toEvent(::Display* d, XEvent* out, xEvent* wire) {
    const auto* in = reinterpret_cast<const xDamageNotifyEvent*>(wire);
    auto* drawn = reinterpret_cast<Drawn*>(out);
    // The top bit marks an event sent by another client, so it is masked off the type and kept in
    // send_event.
    drawn->type = in->type & 0x7f;
    drawn->serial = _XSetLastRequestRead(d, reinterpret_cast<xGenericReply*>(wire));
    drawn->send_event = (in->type & 0x80) != 0;
    drawn->display = d;
    drawn->window = in->drawable;
    drawn->x = in->area.x;
    drawn->y = in->area.y;
    drawn->width = in->area.width;
    drawn->height = in->area.height;
    return True;
}

}  // namespace

// toEvent() writes a Drawn into the storage of an XEvent, so it must fit.
static_assert(sizeof(Drawn) <= sizeof(XEvent));

// GetReq names the display dpy.
int setUp(::Display* dpy) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "DAMAGE", &opcode, &event, &error))
        return -1;
    g_majorOpcode = opcode;
    // Extension events are numbered from a base that the server assigns, hence the sum.
    XESetWireToEvent(dpy, event + XDamageNotify, toEvent);
    // The server answers nothing else until the client has said which version it speaks.
    LockDisplay(dpy);
    xDamageQueryVersionReq* req = nullptr;
    GetReq(DamageQueryVersion, req);
    req->reqType = CARD8(opcode);
    req->damageReqType = X_DamageQueryVersion;
    req->majorVersion = 1;
    req->minorVersion = 1;
    xDamageQueryVersionReply reply;
    const Status answered = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xTrue);
    UnlockDisplay(dpy);
    SyncHandle();
    return answered ? event + XDamageNotify : -1;
}

bool watch(::Display* dpy, Window window) {
    if (!g_majorOpcode)
        return false;
    LockDisplay(dpy);
    xDamageCreateReq* req = nullptr;
    GetReq(DamageCreate, req);
    req->reqType = CARD8(g_majorOpcode);
    req->damageReqType = X_DamageCreate;
    req->damage = CARD32(XAllocID(dpy));
    req->drawable = CARD32(window);
    // Raw rectangles are reported for each drawing without the damage having to be cleared in
    // between.
    req->level = XDamageReportRawRectangles;
    UnlockDisplay(dpy);
    SyncHandle();
    return true;
}

}  // namespace x11::damage
