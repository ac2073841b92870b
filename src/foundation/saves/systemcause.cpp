/*
 * Turns system error numbers into Chinese text for the user through two separate switches: one
 * names the cause, the other advises on the installation folder. Neither keeps state, so a number
 * gives the same text on each call.
 */
#include "systemcause.h"

#include <cerrno>

QString systemCause(int error)
{
    switch (error) {
    case ENOSPC:
    // A spent quota reads as a full disk, since freeing space helps with both.
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("权限不足");
    case EROFS:
        return QStringLiteral("磁盘只能读取，不能写入");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("文件正被其他程序使用");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("同名的文件或文件夹已存在");
    case EISDIR:
        return QStringLiteral("同名的是一个文件夹");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case ELOOP:
        return QStringLiteral("同名的是一个符号链接");
    case ENXIO:
        return QStringLiteral("同名的不是普通文件");
    case ENAMETOOLONG:
        return QStringLiteral("路径超出系统限制");
    case EFBIG:
        return QStringLiteral("文件超出系统允许的大小");
    case EXDEV:
        return QStringLiteral("不在同一个磁盘上");
    case EMLINK:
        return QStringLiteral("文件的链接数超出系统限制");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EWOULDBLOCK:
        return QStringLiteral("正被另一个程序占用");
    // An unlisted number still gives a phrase that fits inside a sentence: 0 becomes “系统错误 0”.
    default:
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

QString installFolderAdvice(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("请清理磁盘空间后重试。");
    case EACCES:
    case EPERM:
        return QStringLiteral("请确认当前用户可以写入安装目录后重试。");
    case EROFS:
        return QStringLiteral("请将程序安装到可以写入的磁盘上。");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("请关闭正在使用安装目录中文件的程序后重试。");
    // EIO, for one, has a cause above but no advice, so callers must expect an empty string.
    default:
        return QString();
    }
}
