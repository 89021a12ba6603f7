// The start-up benchmark's baseline: the least a Qt Widgets program showing
// the code can do. One window at the tool's place and size, one label with
// the code where the tool shows it.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window");
    window.setGeometry(290, 165, 428, 326);
    QLabel code("1234", &window);
    code.setGeometry(24, 258, 97, 21);
    window.show();
    return application.exec();
}
