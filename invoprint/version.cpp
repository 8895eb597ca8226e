// Placeholder unit so the core archive is never empty before the DANFE code lands.
namespace inv {
int CoreVersion() { return 1; }
}  // namespace inv
