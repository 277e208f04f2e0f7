// The resources of this library are registered by the objects Qt's build adds to it.
namespace vel::resources {
int anchor = 0;
}
