#include "platform/xcb/xcb_helpers.h"
#include "xvfb_session.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

#define TEST_ATOMS(X)                                                                                                  \
    X(State, "_NET_WM_STATE")                                                                                          \
    X(Utf8, "UTF8_STRING")                                                                                             \
    X(Private, "_MAPLE_HUNT_TEST_ATOM")                                                                                \
    X(Dock, "_NET_WM_WINDOW_TYPE_DOCK")
MAPLE_XCB_ATOM_TABLE(TestAtom, TEST_ATOMS)
#undef TEST_ATOMS

using TestAtoms = xcb::Atoms<TestAtom, TestAtomNames>;

class XcbHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = {640, 480}, .windowManager = false});
        ASSERT_TRUE(x11->ok()) << x11->error();
        connection.reset(xcb_connect(display().c_str(), &screenNumber));
        ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
    }

    std::string display() const { return x11->display().toStdString(); }

    std::unique_ptr<XvfbSession> x11;
    xcb::Connection connection;
    int screenNumber = 0;
};

TEST_F(XcbHelpers, AtomsAreInternedUnderTheirOwnNames)
{
    xcb_connection_t *c = connection.get();
    const TestAtoms atoms(c);
    ASSERT_TRUE(atoms.complete());
    std::set<xcb_atom_t> seen;
    for (std::size_t i = 0; i < TestAtoms::count; ++i) {
        const xcb_atom_t atom = atoms[TestAtom(i)];
        ASSERT_NE(atom, xcb_atom_t(XCB_ATOM_NONE)) << TestAtomNames[i];
        seen.insert(atom);
        // The server names each atom back as the list wrote it.
        const auto name = xcb::wait(c, xcb_get_atom_name_reply, xcb_get_atom_name(c, atom));
        ASSERT_TRUE(name);
        const std::size_t length = std::size_t(xcb_get_atom_name_name_length(name.get()));
        EXPECT_EQ(std::string(xcb_get_atom_name_name(name.get()), length), TestAtomNames[i]);
    }
    EXPECT_EQ(seen.size(), TestAtoms::count);
    EXPECT_EQ(atoms[TestAtom::Dock], xcb::internAtom(c, "_NET_WM_WINDOW_TYPE_DOCK"));
}

TEST_F(XcbHelpers, AFailedConnectionGivesAnIncompleteTable)
{
    const xcb::Connection broken(xcb_connect(":1999", nullptr));
    ASSERT_NE(xcb_connection_has_error(broken.get()), 0);
    const TestAtoms atoms(broken.get());
    EXPECT_FALSE(atoms.complete());
    EXPECT_EQ(atoms[TestAtom::State], xcb_atom_t(XCB_ATOM_NONE));
}

TEST_F(XcbHelpers, APixmapGoesWithItsOwner)
{
    xcb_connection_t *c = connection.get();
    const xcb_screen_t *screen = xcb::screenOf(c, screenNumber);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(xcb::screenOf(c, 7), nullptr);
    const xcb_pixmap_t id = xcb_generate_id(c);
    ASSERT_TRUE(xcb::succeeded(c, xcb_create_pixmap_checked(c, screen->root_depth, id, screen->root, 8, 8)));
    {
        const xcb::Pixmap pixmap(c, id);
        EXPECT_TRUE(xcb::wait(c, xcb_get_geometry_reply, xcb_get_geometry(c, pixmap.id())));
    }
    // Freed: the server no longer knows the drawable, and the error reply gives nothing.
    EXPECT_FALSE(xcb::wait(c, xcb_get_geometry_reply, xcb_get_geometry(c, id)));
}

TEST_F(XcbHelpers, DisplayReachableTellsAnOpenServerFromNone)
{
    EXPECT_TRUE(xcb::displayReachable(display().c_str()));
    EXPECT_FALSE(xcb::displayReachable(":1999"));
}

} // namespace
