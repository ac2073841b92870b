/*
 * Draws a phone's frames by uploading each picture to a GL texture and painting it on a quad with
 * a shader program shared by the process. initializeGL prepares the context and settles the upload
 * format; until it has run, updateImage drops its pictures. setFrameSize only marks the texture
 * stale: the next updateImage or paintGL replaces it with an empty one, and textureSize_ stays
 * invalid until a picture is uploaded. The viewport is worked out again on every resize and every
 * visible paint, from the frame size and the widget's size.
 */
#include "qyuvopenglwidget.h"

#include <QDebug>
#include <QImage>
#include <QOpenGLShaderProgram>

namespace {

// Corners in triangle-strip order: 12 position floats, then 8 texture floats. The second texture
// coordinate runs against y, so the bottom-left corner (-1, -1) samples (0, 1): the image's top
// row is uploaded first and GL keeps it at 0.
const GLfloat vertices[] = {
    -1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, // positions
    0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f,                             // texture coordinates
};

const char* const vertexSource = R"(attribute vec3 vertexIn;
attribute vec2 textureIn;
varying vec2 textureOut;
void main(void)
{
    gl_Position = vec4(vertexIn, 1.0);
    textureOut = textureIn;
}
)";

// swapRedBlue: the texture holds BGRA bytes uploaded as RGBA (GLES without the BGRA extension).
const char* const fragmentSource = R"(varying vec2 textureOut;
uniform sampler2D textureRGB;
uniform bool swapRedBlue;
void main(void)
{
    vec3 texel = texture2D(textureRGB, textureOut).rgb;
    gl_FragColor = vec4(swapRedBlue ? texel.bgr : texel, 1.0);
}
)";

constexpr GLenum bgraFormat = 0x80E1; // GL_BGRA, GL_BGRA_EXT

// How 32-bit pictures (BGRA bytes in memory) reach a texture without the CPU or the driver converting them.
struct UploadFormat {
    GLint internalFormat = GL_RGBA;
    GLenum format = bgraFormat;
    bool swapRedBlue = false;
};

// One format for the process: buildFrameProgram sets it from the first context, and every later
// upload and the swapRedBlue uniform follow it.
UploadFormat& uploadFormat()
{
    static UploadFormat format;
    return format;
}

UploadFormat uploadFormatFor(QOpenGLContext& context)
{
    if (!context.isOpenGLES())
        return {GL_RGBA, bgraFormat, false}; // desktop GL takes BGRA directly
    // This extension wants the internal format to equal the pixel format, so GL_RGBA storage would
    // not do here.
    if (context.hasExtension(QByteArrayLiteral("GL_EXT_texture_format_BGRA8888")))
        return {GLint(bgraFormat), bgraFormat, false};
    return {GL_RGBA, GL_RGBA, true}; // the shader swizzles
}

// One program for every widget and window; the contexts share objects (Qt::AA_ShareOpenGLContexts).
QOpenGLShaderProgram& frameProgram()
{
    static QOpenGLShaderProgram* const program = new QOpenGLShaderProgram; // lives until the process ends
    return *program;
}

bool addShader(QOpenGLShaderProgram& program, QOpenGLShader::ShaderType type, const QString& source)
{
    if (program.addShaderFromSourceCode(type, source))
        return true;
    qWarning().noquote() << "shader compile failed:" << program.log();
    return false;
}

void buildFrameProgram()
{
    static bool programLinked = false;
    if (programLinked)
        return;
    // Set before the attempt, so a failed compile or link is not tried again by the next widget.
    programLinked = true;
    uploadFormat() = uploadFormatFor(*QOpenGLContext::currentContext());
    QString fragment = QString::fromLatin1(fragmentSource);
    // GLSL ES has no default float precision in fragment shaders; without these lines the shader
    // would not compile there.
    if (QOpenGLContext::currentContext()->isOpenGLES() && !fragment.contains(QLatin1String("precision mediump int")))
        fragment.prepend(QStringLiteral("precision mediump int;\nprecision mediump float;\n"));
    QOpenGLShaderProgram& program = frameProgram();
    if (!addShader(program, QOpenGLShader::Vertex, QString::fromLatin1(vertexSource))
        || !addShader(program, QOpenGLShader::Fragment, fragment) || !program.link())
        qWarning().noquote() << "m_shaderProgram.link failed" << program.log();
}

// 32-bit pictures go up as they are; anything else (a screenshot, a test's picture) is made one once.
QImage uploadable(const QImage& image)
{
    const QImage::Format format = image.format();
    const bool bgra = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    if (!bgra)
        return image.convertToFormat(QImage::Format_RGB32);
    // GLES 2 has no row length: a sub-image with padded rows gets tight rows.
    return image.bytesPerLine() == image.width() * 4 ? image : image.copy();
}

} // namespace

QYUVOpenGLWidget::QYUVOpenGLWidget(QWidget* parent) : QOpenGLWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(27, 127, 127));
    setPalette(pal);
    setAutoFillBackground(true);
    QSurfaceFormat surface = format();
    surface.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    setFormat(surface);
}

QYUVOpenGLWidget::~QYUVOpenGLWidget()
{
    // Without initializeGL there are no GL objects to free. Otherwise their context must be
    // current while they are deleted.
    if (!glReady)
        return;
    makeCurrent();
    vertexBuffer.destroy();
    deleteTextures();
    doneCurrent();
}

QSize QYUVOpenGLWidget::sizeHint() const
{
    return size();
}

QSize QYUVOpenGLWidget::minimumSizeHint() const
{
    return QSize(50, 50);
}

void QYUVOpenGLWidget::setFrameSize(const QSize& size)
{
    if (size == frameSize_)
        return;
    frameSize_ = size;
    // No GL call here, so no context is needed; ensureTexture acts on the flag later.
    texturesStale = true;
}

void QYUVOpenGLWidget::updateImage(const QImage* image)
{
    if (!image || image->isNull() || !glReady)
        return;
    const QImage bgra = uploadable(*image);
    const UploadFormat& upload = uploadFormat();
    makeCurrent();
    // Must precede the size test below: a replaced texture has no storage yet, and the
    // textureSize_ it leaves invalid sends the picture through glTexImage2D, not a sub-image
    // upload.
    ensureTexture();
    glBindTexture(GL_TEXTURE_2D, textureIds[0]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The whole picture each time; the storage is only re-specified when the size changes.
    if (textureSize_ == bgra.size())
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bgra.width(), bgra.height(), upload.format, GL_UNSIGNED_BYTE,
                        bgra.constBits());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, upload.internalFormat, bgra.width(), bgra.height(), 0, upload.format,
                     GL_UNSIGNED_BYTE, bgra.constBits());
    textureSize_ = bgra.size();
    doneCurrent();
}

void QYUVOpenGLWidget::showGreyFrame()
{
    const QSize size = frameSize_;
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // One byte per pixel, 921600 for a 720 x 1280 frame. The queued call keeps its own plane and
    // size and runs on the widget's thread, where the frame or texture may have changed meanwhile.
    const QByteArray plane(size.width() * size.height(), char(128));
    QMetaObject::invokeMethod(this, [this, plane, size] { uploadGreyPlane(plane, size); }, Qt::QueuedConnection);
}

void QYUVOpenGLWidget::uploadGreyPlane(const QByteArray& plane, const QSize& size)
{
    // Only over a texture that holds a picture of exactly this size: never past its edge.
    if (!texturesReady || textureSize_ != size)
        return;
    makeCurrent();
    glBindTexture(GL_TEXTURE_2D, textureIds[0]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // the plane's rows are tightly packed
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    plane.constData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    doneCurrent();
    // Unlike updateImage, this runs from the event queue with no caller to schedule the repaint.
    update();
}

void QYUVOpenGLWidget::setViewSize(const QSize& size)
{
    resize(size);
    // A resize to the same size triggers no repaint, so one is requested in any case.
    update();
}

QRect QYUVOpenGLWidget::viewportRect() const
{
    QMutexLocker locker(&lock);
    return viewportRect_;
}

QRect QYUVOpenGLWidget::viewportFor(const QSize& frame, const QSize& target)
{
    const int w = target.width();
    const int h = target.height();
    const bool frameLandscape = frame.width() > frame.height();
    const bool targetLandscape = w > h;
    // The -1 x -1 size before the first frame counts as a square.
    if (frameLandscape == targetLandscape || h <= 0 || frame.height() == 0)
        return QRect(0, 0, w, h);
    // A 1280 x 720 frame in a 360 x 640 target: rt is 0.5625 and rf about 1.78, so the width stays
    // 360, the height becomes 202 and the picture starts at y = 219.
    const float rt = float(w) / float(h);
    const float rf = float(frame.width()) / float(frame.height());
    int vw = w;
    int vh = h;
    if (rt > rf)
        vw = int(float(h) * rf);
    else if (rt < rf)
        vh = int(float(w) / rf);
    return QRect((w - vw) / 2, (h - vh) / 2, vw, vh);
}

void QYUVOpenGLWidget::applyViewport(const QSize& logicalTarget)
{
    const QRect rect = viewportFor(frameSize_, logicalTarget);
    {
        QMutexLocker locker(&lock);
        viewportRect_ = rect;
    }
    // glClear ignores the viewport, so the whole target turns grey and the bars stay so around the
    // picture.
    if (rect.size() != logicalTarget) {
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const qreal ratio = devicePixelRatioF(); // GL works in device pixels
    glViewport(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
               qRound(rect.height() * ratio));
}

void QYUVOpenGLWidget::initializeGL()
{
    // Resolves the GL entry points; the gl calls below depend on it.
    initializeOpenGLFunctions();
    glReady = true;
    glDisable(GL_DEPTH_TEST);
    vertexBuffer.create();
    vertexBuffer.bind();
    vertexBuffer.allocate(vertices, sizeof(vertices));
    buildFrameProgram();
    QOpenGLShaderProgram& program = frameProgram();
    program.bind();
    // The attributes refer to the buffer bound at this moment, so vertexBuffer must be bound and
    // filled first. Texture coordinates start after the 12 position floats, at byte 48.
    program.setAttributeBuffer("vertexIn", GL_FLOAT, 0, 3, 3 * sizeof(GLfloat));
    program.enableAttributeArray("vertexIn");
    program.setAttributeBuffer("textureIn", GL_FLOAT, 12 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));
    program.enableAttributeArray("textureIn");
    // Texture unit 0, the one paintGL activates.
    program.setUniformValue("textureRGB", 0);
    program.setUniformValue("swapRedBlue", uploadFormat().swapRedBlue);
    glClearColor(0.498f, 0.498f, 0.498f, 0.498f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void QYUVOpenGLWidget::resizeGL(int w, int h)
{
    Q_UNUSED(w)
    Q_UNUSED(h)
    applyViewport(size());
}

void QYUVOpenGLWidget::deleteTextures()
{
    // GL skips zero names, so this also works before a texture was made.
    glDeleteTextures(3, textureIds);
    std::fill(std::begin(textureIds), std::end(textureIds), 0u);
    texturesReady = false;
    textureSize_ = QSize();
}

// A new picture texture after a frame-size change, made by whichever comes first: the next image or paint.
void QYUVOpenGLWidget::ensureTexture()
{
    if (!texturesStale && texturesReady)
        return;
    deleteTextures();
    glGenTextures(1, &textureIds[0]);
    glBindTexture(GL_TEXTURE_2D, textureIds[0]);
    // The default minifying filter expects mipmaps, which are never uploaded; without this the
    // texture would be incomplete and sample black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    texturesStale = false;
    texturesReady = true;
}

void QYUVOpenGLWidget::paintGL()
{
    if (!isVisible())
        return;
    ensureTexture();
    // Repeated on each paint because setFrameSize can change the letterboxing without a resize.
    applyViewport(size());
    if (!textureSize_.isValid())
        return; // no picture yet
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textureIds[0]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
